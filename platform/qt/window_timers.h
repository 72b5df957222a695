// A window's timers as the window API sets them; each runs on the window's
// timer host. Internal to the layer.
#pragma once

#include "platform/types/window_types.h"

namespace platform::ui {

// Starts or restarts timer id of a live window; false when it can't start.
bool SetWindowTimer(HWND hwnd, UINT_PTR id, UINT periodMs, TIMERPROC proc);
// Stops timer id; false when the window has no such timer.
bool KillWindowTimer(HWND hwnd, UINT_PTR id);

}  // namespace platform::ui
