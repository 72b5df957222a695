// The two lookups behind GetProcessName and the handles the tool-help lookup
// leaves for GetProcessName to release. Call the lookups only through it.
#pragma once

#include "platform/afx/cstring.h"
#include "platform/kernel/windef.h"

extern HMODULE g_hKernel32;
extern HANDLE g_hProcessSnap;

CString GetProcessNameToolhelp(DWORD pid);
CString GetProcessNamePsapi(DWORD pid);
// Frees the library and closes the snapshot the tool-help lookup left, if any.
void ReleaseToolhelp();
