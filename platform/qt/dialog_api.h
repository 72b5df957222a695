// The dialog calls the window API makes; the widgets behind them are in
// dialog_window.h. Internal to the layer.
#pragma once

#include "platform/types/window_types.h"

namespace platform::ui {

struct DialogLayout;

// Creates the dialog and its controls, hidden.
HWND CreateDialogWindow(const DialogLayout& layout, HWND parent);

// The first visible child that takes the focus with Tab, or null.
HWND FirstTabStop(HWND dialog);

// Shows and activates the dialog, focuses focus (if any) and makes the
// application active.
void ShowModalDialog(HWND dialog, HWND focus);

}  // namespace platform::ui
