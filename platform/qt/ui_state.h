// The window half of the layer's process-wide state. Internal to the layer.
#pragma once

#include <QPointer>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_set>

#include "platform/qt/gdi_objects.h"
#include "platform/types/window_types.h"

class QObject;

namespace platform::ui {

class UiState {
 public:
  static UiState& Get();

  std::unordered_set<HWND> windows;

  // The application counts as active while one of its windows is; every
  // change is announced to the top-level windows with WM_ACTIVATEAPP.
  bool appActive = false;
  void SetAppActive(bool active);

  // Shared icons by resource number, stock cursors by their number.
  std::map<uint16_t, std::unique_ptr<HICON__>> icons;
  std::map<uint16_t, std::unique_ptr<HICON__>> cursors;
  HCURSOR currentCursor = nullptr;
  HWND mouseWindow = nullptr;  // window handling a mouse message right now

  // Installs the application-wide event hooks once a QApplication exists.
  void EnsureHooks();

  // Releases everything that holds Qt data before the QApplication goes.
  void Shutdown();

 private:
  UiState() = default;
  QPointer<QObject> m_hooks;
};

}  // namespace platform::ui
