// Kernel services on Windows: the system's own, except that entry points are
// looked up through GetProcAddressFront (below).
#pragma once

#include "platform/win32/windows_base.h"

namespace platform::win32 {

// Entry points come back in a neutral form that casts to any function type
// without a warning, as the layer's own GetProcAddress does elsewhere.
typedef void (*NeutralProc)(void);

// The system's GetProcAddress, except for the IP helper library: when its
// module lacks AllocateAndGetTcpExTableFromStack or
// AllocateAndGetUdpExTableFromStack (every system since Vista, and Wine),
// the layer's supplement of that name comes back instead
// (platform/win32/ext_table_supplement.h). Any other module or name gets
// exactly the system's answer.
NeutralProc GetProcAddressFront(HMODULE module, LPCSTR procName);

}  // namespace platform::win32

// Programs name GetProcAddress; this routes the name to the front above, the
// way the system headers route LoadLibrary to LoadLibraryA.
#undef GetProcAddress
#define GetProcAddress ::platform::win32::GetProcAddressFront
