// Which CWnd handles a real window's messages. The binding lives on the
// window itself, as two window properties: the object, and the window
// procedure it replaced, to which unhandled messages go.
#pragma once

#include "platform/afx/wnd.h"

namespace platform::win32 {

// Binds wnd to hwnd and routes hwnd's messages through wnd's message map.
// False when hwnd isn't a window or is bound already.
bool BindWindow(HWND hwnd, CWnd* wnd);
// Gives hwnd its own procedure back and drops the binding.
void UnbindWindow(HWND hwnd);

CWnd* BoundObject(HWND hwnd);
// The procedure the binding replaced; null for a window that isn't bound.
WNDPROC ReplacedProc(HWND hwnd);

}  // namespace platform::win32
