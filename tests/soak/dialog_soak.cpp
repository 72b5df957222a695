#include "tests/soak/dialog_soak.h"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include "platform/linux/kernel_reader.h"
#include "tests/soak/list_check.h"
#include "tests/soak/process_figures.h"
#include "ui/vantor_dlg.h"

namespace soak {
namespace {

// The dialog, counting the timer messages it handles.
class CountingDlg : public CvantorDlg {
 public:
  long timerMessages = 0;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_TIMER) ++timerMessages;
    return CvantorDlg::WindowProc(message, wParam, lParam);
  }
};

class Ticker {
 public:
  Ticker(const SoakSettings& settings, SoakRun& run) : m_settings(settings), m_run(run) {}

  void Run(HWND dialog) {
    HWND list = GetDlgItem(dialog, IDC_CONNECTIONS);
    // The first activation starts the cycle. Without a window manager none
    // may come, so one is sent; after a real one it changes nothing.
    QCoreApplication::processEvents();
    SendMessageA(dialog, WM_ACTIVATEAPP, TRUE, 0);
    // Every tick is sent from here, back to back: the dialog's own 500 ms
    // timer would only add ticks whenever one takes longer than that.
    KillTimer(dialog, CvantorDlg::REFRESH_TIMER_ID);
    m_start = std::chrono::steady_clock::now();
    for (long tick = 1; tick <= m_settings.ticks; ++tick) {
      if (!IsWindow(dialog)) return;
      SendMessageA(dialog, WM_TIMER, CvantorDlg::REFRESH_TIMER_ID, 0);
      ++m_run.ticksSent;
      // Paints and queued list changes happen here, as between real ticks.
      QCoreApplication::processEvents();
      if (tick % m_settings.checkListEvery == 0 || tick == m_settings.ticks) CheckList(list);
      if (tick == 1 || tick == m_settings.warmup || tick % m_settings.reportEvery == 0 || tick == m_settings.ticks) {
        TakeSample(tick, list);
      }
    }
    m_run.completed = true;
  }

 private:
  void CheckList(HWND list) {
    ++m_run.listChecks;
    bool afterTcp = false;
    const std::vector<ListRow> rows = ReadList(list);
    m_mostItems = std::max(m_mostItems, static_cast<int>(rows.size()));
    for (const ListRow& row : rows) {
      ++m_run.rowsChecked;
      std::string problem = RowProblem(row, afterTcp);
      if (!problem.empty()) {
        if (m_run.malformedRows++ == 0) m_run.firstProblem = problem;
      }
      if (row.size() > 1 && row[1] == "TCP") afterTcp = true;
      std::string label = row.empty() ? "" : m_hostile.Label(row[0]);
      if (!label.empty()) {
        ++m_run.hostileRows;
        m_run.hostileNamesSeen.insert(label);
      }
    }
  }

  void TakeSample(long tick, HWND list) {
    Sample sample;
    sample.tick = tick;
    sample.descriptors = ReadDescriptorFigures(platform::ProcKernelReader());
    ReturnFreeMemory();
    sample.residentKib = ResidentKib();
    sample.heapKib = HeapInUseKib();
    sample.accounting = platform::CurrentAccounting();
    sample.items = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    sample.mostItems = std::max(m_mostItems, sample.items);
    m_mostItems = 0;
    sample.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    m_run.samples.push_back(sample);
    if (m_settings.onSample) m_settings.onSample(sample);
  }

  const SoakSettings& m_settings;
  SoakRun& m_run;
  HostileNameMatcher m_hostile;
  int m_mostItems = 0;
  std::chrono::steady_clock::time_point m_start;
};

}  // namespace

SoakRun RunDialogSoak(const SoakSettings& settings) {
  SoakRun run;
  run.before = platform::CurrentAccounting();
  {
    CountingDlg dialog;
    Ticker ticker(settings, run);
    QObject context;
    QTimer::singleShot(1, &context, [&] {
      HWND hwnd = dialog.m_hWnd;
      ticker.Run(hwnd);
      if (IsWindow(hwnd)) SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    });
    dialog.DoModal();
    run.timerMessages = dialog.timerMessages;
  }
  run.after = platform::CurrentAccounting();
  return run;
}

}  // namespace soak
