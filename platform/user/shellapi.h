// Shell services: opening a document or address with its default program.
#pragma once

#ifdef _WIN32
#include "platform/win32/shell_front.h"
#else
#include "platform/user/winuser.h"

// Error results of ShellExecuteA (success is any value above 32).
#define SE_ERR_FNF 2
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_NOASSOC 31

// Opens file with the desktop's default program. Only an absolute http:// or
// https:// address is accepted, with no verb other than "open" and no
// parameters; it is handed to the desktop's opener as one argument, never
// through a shell, and the call returns without waiting for the program.
HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory, int showCmd);
#define ShellExecute ShellExecuteA

#endif  // _WIN32
