// Drives the real main dialog on Qt's offscreen platform: DoModal, and from
// inside its modal loop refresh ticks sent as the timer sends them.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/user/winuser.h"

namespace bench {

// Runs CvantorDlg modally. body runs inside its loop once the first refresh
// (on activation) is done; the dialog's own timer is stopped then, so only
// the ticks the body sends run. The dialog closes when body returns.
void RunDialog(const std::function<void(HWND)>& body);

// One WM_TIMER tick and the list's deferred work after it (the batched change
// signal and the repaint), which the real loop runs right after the tick.
// Returns the CPU time of this thread for both. heldNs, when given, gets the
// wall time the tick held the thread without a break: the tick and the
// events it posted.
int64_t TimedTick(HWND dialog, int64_t* heldNs = nullptr);
// The same, without waiting for the repaint: for ticks back to back.
int64_t QuickTick(HWND dialog);

int ListRows(HWND dialog);

}  // namespace bench
