// Kernel services on Windows: the system's own, except that entry points are
// looked up through GetProcAddressFront (below).
#pragma once

#include "platform/win32/windows_base.h"

namespace platform::win32 {

// Entry points come back in a neutral form that casts to any function type
// without a warning, as the layer's own GetProcAddress does elsewhere.
typedef void (*NeutralProc)(void);

// The system's GetProcAddress, except where the system lacks an export that a
// library of the layer offered as a supplement: then the supplement comes
// back. The IP helper library offers AllocateAndGetTcpExTableFromStack and
// AllocateAndGetUdpExTableFromStack, which every system since Vista, and
// Wine, lack (platform/iphlpapi/ext_table_supplement.h). Any other module or
// name gets exactly the system's answer.
NeutralProc GetProcAddressFront(HMODULE module, LPCSTR procName);

// Offers proc under name for the library module (a file name such as
// "iphlpapi.dll"), for GetProcAddressFront to hand out when the system has no
// such export. Libraries offer theirs while the program starts.
bool OfferSupplement(const char* module, const char* name, NeutralProc proc);

}  // namespace platform::win32

// Programs name GetProcAddress; this routes the name to the front above, the
// way the system headers route LoadLibrary to LoadLibraryA.
#undef GetProcAddress
#define GetProcAddress ::platform::win32::GetProcAddressFront
