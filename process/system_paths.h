// Paths of libraries in the system directory.
#pragma once

#include "platform/afx/cstring.h"

// The Windows directory without trailing white space, or "error " when it
// can't be read.
CString GetWindowsDir();

// The Windows directory followed directly by fileText, which begins with a
// backslash ("\system32\iphlpapi.dll"). No separator is added or removed.
CString GetSystemLibraryPath(const char* fileText);
