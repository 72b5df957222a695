// Window services on Windows: the system's window, common-control and
// list-view declarations, plus the few names the program takes from the
// class library's own headers.
#pragma once

#include "platform/win32/windows_base.h"

#include <commctrl.h>

// The class library's help command.
#ifndef ID_HELP
#define ID_HELP 0xE146  // 57670
#endif

// Signed client coordinates out of a mouse message's lParam. Spelled out here:
// the header that usually brings them also redefines names such as
// SubclassWindow as macros.
#ifndef GET_X_LPARAM
#define GET_X_LPARAM(lp) (static_cast<int>(static_cast<short>(LOWORD(lp))))
#define GET_Y_LPARAM(lp) (static_cast<int>(static_cast<short>(HIWORD(lp))))
#endif
