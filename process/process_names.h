// Names of the processes that own endpoints.
#pragma once

#include "platform/afx/cstring.h"
#include "platform/kernel/windef.h"

// The file name of the executable that runs process pid, or a placeholder:
// "error " or "Unknown" from the tool-help snapshot, "unknown " from the
// process-status library (used when the system's major version is 4).
CString GetProcessName(DWORD pid);
