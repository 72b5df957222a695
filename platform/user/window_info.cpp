// Window state and system metrics.
#include <QGuiApplication>
#include <QScreen>

#include "platform/qt/ui_state.h"
#include "platform/qt/window.h"
#include "platform/user/winuser.h"

namespace {
constexpr int kIconSize = 32;
constexpr int kSmallIconSize = 16;
}  // namespace

BOOL IsIconic(HWND hwnd) {
  if (!platform::ui::IsLive(hwnd)) return FALSE;
  if (platform::ui::UiState::Get().iconic.count(hwnd) != 0) return TRUE;
  QWidget* widget = hwnd->Widget();
  return widget != nullptr && widget->isMinimized() ? TRUE : FALSE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  if (!platform::ui::IsLive(hwnd) || rect == nullptr) return FALSE;
  const auto& iconic = platform::ui::UiState::Get().iconic;
  auto it = iconic.find(hwnd);
  if (it != iconic.end()) {
    *rect = RECT{0, 0, it->second.clientWidth, it->second.clientHeight};
    return TRUE;
  }
  QWidget* widget = hwnd->Widget();
  *rect = RECT{0, 0, widget != nullptr ? widget->width() : 0, widget != nullptr ? widget->height() : 0};
  return TRUE;
}

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXICON:
    case SM_CYICON:
      return kIconSize;
    case SM_CXSMICON:
    case SM_CYSMICON:
      return kSmallIconSize;
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
      QScreen* screen = QGuiApplication::primaryScreen();
      if (screen == nullptr) return 0;
      return index == SM_CXSCREEN ? screen->geometry().width() : screen->geometry().height();
    }
    default:
      return 0;
  }
}
