// The kernel's test seams (seams.h). Only test programs link this file, and
// its FreeLibrary takes the place of the layer's there: one file, so that a
// program that uses any seam has the FreeLibrary that can be made to fail.
#include <atomic>
#include <optional>
#include <string>

#include "platform/kernel/kernel32.h"
#include "platform/kernel/kernel_state.h"
#include "platform/kernel/seams.h"
#include "platform/linux/reader_session.h"

namespace {

std::atomic<bool> g_freeLibraryFails{false};

}  // namespace

namespace platform::seams {

void ResetAll() {
  g_freeLibraryFails = false;
  KernelState::Get().Reset();
}

void SetWindowsDirectory(const char* dir) {
  KernelState::Get().ForgetLoads();
  KernelState::Get().facts.SetWindowsDirectory(dir ? std::optional<std::string>(dir) : std::nullopt);
}

void SetMajorVersion(DWORD major) { KernelState::Get().facts.majorVersion = major; }

void SetExport(const char* module, const char* name, FARPROC fn) {
  std::string key = NormaliseModulePath(module);
  KernelState::Get().ForgetLoads();
  ModuleRecord& record = KernelState::Get().modules[key];
  record.fileName = key;
  if (fn == nullptr) {
    record.exports.erase(name);
  } else {
    record.exports[name] = fn;
  }
}

void RemoveModule(const char* module) {
  KernelState& state = KernelState::Get();
  state.ForgetLoads();
  auto it = state.modules.find(NormaliseModulePath(module));
  if (it == state.modules.end()) return;
  state.accounting.moduleRefs -= it->second.refs;
  state.modules.erase(it);
}

void SetFreeLibraryFails(bool fails) { g_freeLibraryFails = fails; }

void SetKernelReader(std::shared_ptr<KernelReader> reader) { ReaderSession::Get().SetReader(std::move(reader)); }

}  // namespace platform::seams

BOOL FreeLibrary(HMODULE module) {
  if (g_freeLibraryFails) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return platform::ReleaseModule(module);
}
