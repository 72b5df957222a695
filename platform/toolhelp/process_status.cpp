// Process handles and the process-status queries on them. A process is open
// while its executable link may be read, the counterpart of reading its
// memory; its one module is its executable.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "platform/kernel/kernel32.h"
#include "platform/kernel/kernel_state.h"
#include "platform/linux/process_files.h"
#include "platform/linux/reader_session.h"
#include "platform/toolhelp/psapi.h"

namespace platform {
namespace {

class ProcessObject : public KernelObject {
 public:
  static constexpr Kind kKind = Kind::kProcess;

  ProcessObject(uint32_t pid, uint64_t startTime) : KernelObject(kKind), m_pid(pid), m_startTime(startTime) {}

  uint32_t Pid() const { return m_pid; }
  uint64_t StartTime() const { return m_startTime; }
  // The executable's module token: unique to this handle.
  HMODULE Executable() { return reinterpret_cast<HMODULE>(&m_module); }

 private:
  uint32_t m_pid;
  uint64_t m_startTime;
  char m_module = 0;
};

// The executable's base name while the process the handle was opened on still
// runs. The stat file is read after the link, so that a pid reused in between
// is caught by its start time.
bool ReadLiveExecutable(const ProcessObject& process, std::string* name) {
  const KernelReader& reader = ReaderSession::Get().Reader();
  ProcStat stat;
  return ReadExecutableName(reader, process.Pid(), name) && ReadProcStat(reader, process.Pid(), &stat) &&
         stat.startTime == process.StartTime();
}

}  // namespace
}  // namespace platform

using platform::LookupHandle;
using platform::ProcessObject;

// The access rights and inheritance are not modelled: every open handle may
// be queried, and the layer starts no child processes to inherit it.
HANDLE OpenProcess(DWORD /*desiredAccess*/, BOOL /*inheritHandle*/, DWORD processId) {
  platform::ProcStat stat;
  if (processId == 0 || !platform::ReadProcStat(platform::ReaderSession::Get().Reader(), processId, &stat)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return NULL;
  }
  auto process = std::make_unique<ProcessObject>(processId, stat.startTime);
  std::string name;
  if (!platform::ReadLiveExecutable(*process, &name)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return NULL;
  }
  return platform::KernelState::Get().AddHandle(std::move(process));
}

// Sizes here are byte counts of module-handle arrays, so sizeof(HMODULE) is
// the size of one handle.
BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD bytes, LPDWORD bytesNeeded) {
  auto* target = LookupHandle<ProcessObject>(process);
  if (target == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (bytesNeeded == nullptr ||
      (modules == nullptr && bytes >= sizeof(HMODULE))) {  // NOLINT(bugprone-sizeof-expression)
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string name;
  if (!platform::ReadLiveExecutable(*target, &name)) {
    SetLastError(ERROR_PARTIAL_COPY);
    return FALSE;
  }
  if (bytes >= sizeof(HMODULE)) modules[0] = target->Executable();  // NOLINT(bugprone-sizeof-expression)
  *bytesNeeded = sizeof(HMODULE);                                   // NOLINT(bugprone-sizeof-expression)
  return TRUE;
}

DWORD GetModuleBaseNameA(HANDLE process, HMODULE module, LPSTR baseName, DWORD size) {
  auto* target = LookupHandle<ProcessObject>(process);
  // A null module names the executable, as it does on the platform.
  if (target == nullptr || (module != NULL && module != target->Executable())) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (baseName == nullptr || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string name;
  if (!platform::ReadLiveExecutable(*target, &name)) {
    SetLastError(ERROR_PARTIAL_COPY);
    return 0;
  }
  size_t copied = std::min<size_t>(name.size(), size - 1);
  std::memcpy(baseName, name.data(), copied);
  baseName[copied] = '\0';
  return static_cast<DWORD>(copied);
}
