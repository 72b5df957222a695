// How the supplement is found: the system code loads iphlpapi.dll by its full
// path and asks GetProcAddress for the old export by name, exactly as it
// would on XP. The front headers route GetProcAddress here. When the system
// finds the name, that answer stands; when it doesn't, and the module is the
// IP helper library and the name is one of the two table exports, the
// layer's supplement is returned in its place.
#include <cstring>

#include "platform/kernel/kernel32.h"
#include "platform/win32/ext_table_supplement.h"

// Below, GetProcAddress is the system's own again.
#undef GetProcAddress

namespace platform::win32 {
namespace {

NeutralProc Neutral(FARPROC proc) { return reinterpret_cast<NeutralProc>(reinterpret_cast<void*>(proc)); }

bool IsIpHelper(HMODULE module) {
  HMODULE loaded = GetModuleHandleA("iphlpapi.dll");
  return loaded != nullptr && loaded == module;
}

}  // namespace

NeutralProc GetProcAddressFront(HMODULE module, LPCSTR procName) {
  NeutralProc proc = Neutral(::GetProcAddress(module, procName));
  if (proc != nullptr || module == nullptr || procName == nullptr || IS_INTRESOURCE(procName)) return proc;
  if (!IsIpHelper(module)) return proc;
  if (std::strcmp(procName, "AllocateAndGetTcpExTableFromStack") == 0) {
    SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<NeutralProc>(&SupplementTcpExTable);
  }
  if (std::strcmp(procName, "AllocateAndGetUdpExTableFromStack") == 0) {
    SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<NeutralProc>(&SupplementUdpExTable);
  }
  return proc;
}

}  // namespace platform::win32
