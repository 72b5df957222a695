// Shell services on Windows. ShellExecuteA goes through the layer's front, so
// that the program opens exactly what it may open on every platform: an
// absolute http:// or https:// address, with no verb but "open" and no
// parameters (platform/win32/shell_address.h).
#pragma once

#include "platform/win32/user32_front.h"

#include <shellapi.h>

namespace platform::win32 {

HINSTANCE ShellExecuteFront(HWND hwnd, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory, int showCmd);

}  // namespace platform::win32

#undef ShellExecute
#undef ShellExecuteA
#define ShellExecuteA ::platform::win32::ShellExecuteFront
#define ShellExecute ShellExecuteA
