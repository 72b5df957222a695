// The window half of the layer's process-wide state. Internal to the layer.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_set>

#include "platform/qt/gdi.h"
#include "platform/types/window_types.h"

namespace platform::ui {

class UiState {
 public:
  // Inline: every message a window is sent asks for it, twice.
  static UiState& Get() {
    static UiState state;
    return state;
  }

  std::unordered_set<HWND> windows;
  // The window IsLive found last, looked at before the set: a tick sends
  // every cell of the list to one window. Unregister clears it.
  HWND lastLive = nullptr;

  // The application counts as active while one of its windows is; every
  // change is announced to the top-level windows with WM_ACTIVATEAPP.
  bool appActive = false;
  void SetAppActive(bool active);

  // Shared icons by resource number, stock cursors by their number.
  std::map<uint16_t, IconPtr> icons;
  std::map<uint16_t, IconPtr> cursors;
  HCURSOR currentCursor = nullptr;
  HWND mouseWindow = nullptr;  // window handling a mouse message right now

  // Installs the application-wide event hooks once a QApplication exists.
  void EnsureHooks();

  // Releases everything that holds Qt data before the QApplication goes.
  void Shutdown();

 private:
  UiState();
  ~UiState();
  // The application-wide event filter, while a QApplication has it.
  struct Hooks;
  std::unique_ptr<Hooks> m_hooks;
};

}  // namespace platform::ui
