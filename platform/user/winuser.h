// Window services: handles, messages, timers, icons and cursors, and the
// list-view control's messages, as the system code uses them.
#pragma once

#ifdef _WIN32
#include "platform/win32/user32_front.h"
#else
#include "platform/types/window_types.h"

LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
#define SendMessage SendMessageA

UINT_PTR SetTimer(HWND hwnd, UINT_PTR idEvent, UINT elapse, TIMERPROC timerFunc);
BOOL KillTimer(HWND hwnd, UINT_PTR idEvent);

BOOL IsWindow(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL GetClientRect(HWND hwnd, LPRECT rect);
HWND GetDlgItem(HWND dialog, int id);
int GetSystemMetrics(int index);

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);

// Icons and cursors from LoadIconA and LoadCursorA are shared: never destroy them.
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
#define LoadIcon LoadIconA
#define LoadCursor LoadCursorA
HCURSOR SetCursor(HCURSOR cursor);

#endif  // _WIN32
