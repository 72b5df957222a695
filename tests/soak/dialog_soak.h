// Runs the real main dialog modally on the live system and sends it refresh
// ticks back to back, reading the process's figures and checking the list as
// it goes.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/kernel/accounting.h"
#include "tests/soak/process_figures.h"

namespace soak {

struct Sample {
  long tick = 0;
  DescriptorFigures descriptors;
  long residentKib = 0;
  long heapKib = 0;
  platform::Accounting accounting;
  int items = 0;
  int mostItems = 0;   // the longest list seen since the previous sample
  double seconds = 0;  // since the first tick
};

struct SoakSettings {
  long ticks = 10000;
  long warmup = 1000;  // the tick whose figures later ones are held to
  long reportEvery = 500;
  long checkListEvery = 10;
  std::function<void(const Sample&)> onSample;
};

struct SoakRun {
  bool completed = false;  // every tick was sent and the dialog ended
  long ticksSent = 0;
  long timerMessages = 0;       // WM_TIMER the dialog handled
  std::vector<Sample> samples;  // tick 1, the warm-up tick, every reportEvery, the last
  long listChecks = 0;
  long rowsChecked = 0;
  long malformedRows = 0;
  std::string firstProblem;
  long hostileRows = 0;                    // rows named after a hostile copy the churn ran
  std::set<std::string> hostileNamesSeen;  // their labels
  platform::Accounting before;             // before the dialog was constructed
  platform::Accounting after;              // after it was destroyed
};

// Needs a QApplication.
SoakRun RunDialogSoak(const SoakSettings& settings);

}  // namespace soak
