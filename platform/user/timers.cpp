// Window timers.
#include "platform/qt/window.h"
#include "platform/qt/window_timers.h"
#include "platform/user/winuser.h"

UINT_PTR SetTimer(HWND hwnd, UINT_PTR idEvent, UINT elapse, TIMERPROC timerFunc) {
  // Timers without a window are not offered.
  if (!platform::ui::IsLive(hwnd)) return 0;
  if (!platform::ui::SetWindowTimer(hwnd, idEvent, elapse, timerFunc)) return 0;
  // Zero tells the caller of failure, so a timer set with id 0 reports 1 instead.
  return idEvent != 0 ? idEvent : 1;
}

BOOL KillTimer(HWND hwnd, UINT_PTR idEvent) {
  if (!platform::ui::IsLive(hwnd)) return FALSE;
  return platform::ui::KillWindowTimer(hwnd, idEvent) ? TRUE : FALSE;
}
