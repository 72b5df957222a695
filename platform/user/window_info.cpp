// Window state, alone in its file: test programs may link their own in its
// place.
#include "platform/qt/window.h"
#include "platform/user/winuser.h"

BOOL IsIconic(HWND hwnd) {
  if (!platform::ui::IsLive(hwnd)) return FALSE;
  return hwnd->IsMinimized() ? TRUE : FALSE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  if (!platform::ui::IsLive(hwnd) || rect == nullptr) return FALSE;
  int width = 0;
  int height = 0;
  hwnd->ClientSize(&width, &height);
  *rect = RECT{0, 0, width, height};
  return TRUE;
}
