// How a supplement is found: the system code loads a library by its full path
// and asks GetProcAddress for an export by name. The front headers route
// GetProcAddress here. When the system finds the name, that answer stands;
// when it doesn't, a supplement the layer offered for that library and name
// is returned in its place (the IP helper library offers its two old table
// exports, platform/iphlpapi/ext_table_supplement.h).
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/kernel32_front.h"

// Below, GetProcAddress is the system's own again.
#undef GetProcAddress

namespace platform::win32 {
namespace {

struct Supplement {
  std::string module;
  std::string name;
  NeutralProc proc;
};

// Filled while the program starts, before any lookup; read-only after.
std::vector<Supplement>& Supplements() {
  static std::vector<Supplement> supplements;
  return supplements;
}

NeutralProc Neutral(FARPROC proc) { return reinterpret_cast<NeutralProc>(reinterpret_cast<void*>(proc)); }

}  // namespace

bool OfferSupplement(const char* module, const char* name, NeutralProc proc) {
  if (module == nullptr || name == nullptr || proc == nullptr) return false;
  Supplements().push_back(Supplement{module, name, proc});
  return true;
}

NeutralProc GetProcAddressFront(HMODULE module, LPCSTR procName) {
  NeutralProc proc = Neutral(::GetProcAddress(module, procName));
  if (proc != nullptr || module == nullptr || procName == nullptr || IS_INTRESOURCE(procName)) return proc;
  for (const Supplement& supplement : Supplements()) {
    HMODULE loaded = GetModuleHandleA(supplement.module.c_str());
    if (loaded == nullptr || loaded != module || supplement.name != procName) continue;
    SetLastError(ERROR_SUCCESS);
    return supplement.proc;
  }
  return proc;
}

}  // namespace platform::win32
