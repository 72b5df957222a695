// Window state and system metrics.
#include "platform/qt/desktop.h"
#include "platform/qt/ui_switches.h"
#include "platform/qt/window.h"
#include "platform/user/winuser.h"

namespace {
// LoadIconA asks for this size through SM_CXICON when it decodes an icon, so changing it changes
// the icons loaded as well.
constexpr int kIconSize = 32;
constexpr int kSmallIconSize = 16;
}  // namespace

BOOL IsIconic(HWND hwnd) {
  if (!platform::ui::IsLive(hwnd)) return FALSE;
  // An entry in the switches wins over the window's real state; GetClientRect follows the same
  // order and takes its size from that entry.
  if (platform::ui::UiSwitches::Get().iconic.count(hwnd) != 0) return TRUE;
  return hwnd->IsMinimized() ? TRUE : FALSE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  if (!platform::ui::IsLive(hwnd) || rect == nullptr) return FALSE;
  const auto& iconic = platform::ui::UiSwitches::Get().iconic;
  auto it = iconic.find(hwnd);
  if (it != iconic.end()) {
    *rect = RECT{0, 0, it->second.clientWidth, it->second.clientHeight};
    return TRUE;
  }
  int width = 0;
  int height = 0;
  hwnd->ClientSize(&width, &height);
  *rect = RECT{0, 0, width, height};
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
      int width = 0;
      int height = 0;
      platform::ui::ScreenSize(&width, &height);
      return index == SM_CXSCREEN ? width : height;
    }
    default:
      // An index not handled above gives 0, so callers can't tell it from a metric that is really
      // zero.
      return 0;
  }
}
