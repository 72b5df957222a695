// The window half of the layer's process-wide state. Internal to the layer.
#pragma once

#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_set>

#include "platform/res/res_file.h"
#include "platform/qt/gdi_objects.h"
#include "platform/user/winuser.h"

class CWinApp;
class QObject;

namespace platform::ui {

struct IconicOverride {
  int clientWidth = 0;
  int clientHeight = 0;
};

class UiState {
 public:
  static UiState& Get();

  CWinApp* app = nullptr;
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

  // The program's resources, parsed once.
  const res::ResFile* Resources();

  // Test seams (see ui_seams.h).
  std::function<void(const char*, const char*)> helpPresenter;
  std::function<void(HDC, int, int, HICON)> drawIconRecorder;
  std::map<HWND, IconicOverride> iconic;
  std::optional<std::pair<const uint8_t*, size_t>> resourceOverride;
  // Icons already handed out stay valid: handles are never destroyed.
  void OverrideResources(std::optional<std::pair<const uint8_t*, size_t>> bytes);

  // Installs the application-wide event hooks once a QApplication exists.
  void EnsureHooks();

  void ResetSeams();
  // Releases everything that holds Qt data before the QApplication goes.
  void Shutdown();

 private:
  UiState() = default;
  std::optional<res::ResFile> m_resources;
  bool m_resourcesParsed = false;
  QPointer<QObject> m_hooks;
};

}  // namespace platform::ui
