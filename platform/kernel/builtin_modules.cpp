/*
 * Lists the built-in modules and the functions each one exports by name, pairing every name with
 * the address of the layer's own implementation.
 */
#include "platform/iphlpapi/ext_tables.h"
#include "platform/kernel/kernel_state.h"
#include "platform/toolhelp/tlhelp32.h"

namespace platform {

// FARPROC drops the signature, so a caller must cast the pointer back to the function's real type
// before calling it.
template <typename Fn>
FARPROC Export(Fn fn) {
  return reinterpret_cast<FARPROC>(fn);
}

ModuleTable BuiltinModules() {
  ModuleTable modules;
  ModuleRecord& kernel = modules["kernel32.dll"];
  kernel.fileName = "kernel32.dll";
  kernel.exports = {
      {"CreateToolhelp32Snapshot", Export(&CreateToolhelp32Snapshot)},
      {"Process32First", Export(&Process32First)},
      {"Process32Next", Export(&Process32Next)},
  };
  ModuleRecord& iphlpapi = modules["iphlpapi.dll"];
  iphlpapi.fileName = "iphlpapi.dll";
  iphlpapi.exports = {
      {"AllocateAndGetTcpExTableFromStack", Export(&AllocateAndGetTcpExTableFromStack)},
      {"AllocateAndGetUdpExTableFromStack", Export(&AllocateAndGetUdpExTableFromStack)},
  };
  return modules;
}

}  // namespace platform
