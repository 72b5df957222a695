// What tests may change about the window system. Only the test seams
// (ui_seams.h) set these; the shipped program always runs with the defaults.
// Internal to the layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "platform/types/window_types.h"

namespace platform::ui {

struct IconicOverride {
  int clientWidth = 0;
  int clientHeight = 0;
};

class UiSwitches {
 public:
  static UiSwitches& Get();

  // Back to the defaults (resources: the embedded ones again).
  void Reset();

  std::function<void(const char*, const char*)> helpPresenter;
  std::function<void(HDC, int, int, HICON)> drawIconRecorder;
  std::map<HWND, IconicOverride> iconic;
  // Resource bytes read instead of the embedded ones, and a count of the
  // changes, so that readers know to parse them again.
  std::optional<std::pair<const uint8_t*, size_t>> resourceOverride;
  long resourceGeneration = 0;

 private:
  UiSwitches() = default;
};

}  // namespace platform::ui
