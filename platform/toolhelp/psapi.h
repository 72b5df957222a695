// Process-status queries.
#pragma once

#ifdef _WIN32
#include "platform/win32/windows_base.h"
#include <psapi.h>
#else
#include "platform/kernel/windef.h"

// Reports one module, the process's executable, and sets bytesNeeded even when the array is too
// small.
BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD bytes, LPDWORD bytesNeeded);
DWORD GetModuleBaseNameA(HANDLE process, HMODULE module, LPSTR baseName, DWORD size);

#endif  // _WIN32
