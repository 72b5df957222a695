// Window timers.
#include "platform/qt/timer_host.h"
#include "platform/qt/window.h"
#include "platform/user/winuser.h"

UINT_PTR SetTimer(HWND hwnd, UINT_PTR idEvent, UINT elapse, TIMERPROC timerFunc) {
  // Timers without a window are not offered.
  if (!platform::ui::IsLive(hwnd)) return 0;
  if (!hwnd->timers) hwnd->timers = std::make_unique<platform::ui::TimerHost>(hwnd);
  if (!hwnd->timers->Set(idEvent, elapse, timerFunc)) return 0;
  return idEvent != 0 ? idEvent : 1;
}

BOOL KillTimer(HWND hwnd, UINT_PTR idEvent) {
  if (!platform::ui::IsLive(hwnd) || !hwnd->timers) return FALSE;
  return hwnd->timers->Kill(idEvent) ? TRUE : FALSE;
}
