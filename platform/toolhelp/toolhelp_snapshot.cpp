// Tool-help process snapshots: one list of the live processes, read once when
// the snapshot is taken and walked with Process32First/Process32Next.
#include <cstring>
#include <memory>

#include "platform/kernel/kernel32.h"
#include "platform/kernel/kernel_state.h"
#include "platform/linux/process_files.h"
#include "platform/linux/process_list.h"
#include "platform/toolhelp/tlhelp32.h"

namespace platform {
namespace {

class ProcessSnapshot : public KernelObject {
 public:
  explicit ProcessSnapshot(std::shared_ptr<const ProcessList> list) : m_list(std::move(list)) {}

  void Rewind() { m_next = 0; }
  const ProcessListEntry* Next() { return m_next < m_list->Size() ? &(*m_list)[m_next++] : nullptr; }

 private:
  std::shared_ptr<const ProcessList> m_list;
  size_t m_next = 0;
};

void FillEntry(const ProcessListEntry& process, PROCESSENTRY32* entry) {
  DWORD size = entry->dwSize;
  std::memset(entry, 0, sizeof *entry);
  entry->dwSize = size;
  entry->th32ProcessID = process.pid;
  entry->th32ParentProcessID = process.ppid;
  entry->cntThreads = process.threads;
  // The record holds MAX_PATH bytes with the terminator; a cut name still
  // ends on a whole character.
  std::string name = CutOnUtf8Boundary(process.name, MAX_PATH - 1);
  std::memcpy(entry->szExeFile, name.data(), name.size());
}

BOOL WalkSnapshot(HANDLE snapshot, LPPROCESSENTRY32 entry, bool fromStart) {
  auto* walk = LookupHandle<ProcessSnapshot>(snapshot);
  if (walk == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (entry == nullptr || entry->dwSize != sizeof(PROCESSENTRY32)) {
    SetLastError(ERROR_BAD_LENGTH);
    return FALSE;
  }
  if (fromStart) walk->Rewind();
  const ProcessListEntry* process = walk->Next();
  if (process == nullptr) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  FillEntry(*process, entry);
  return TRUE;
}

}  // namespace
}  // namespace platform

// A process snapshot holds every process, whichever one is named.
HANDLE WINAPI CreateToolhelp32Snapshot(DWORD flags, DWORD /*processId*/) {
  using namespace platform;
  if (flags != TH32CS_SNAPPROCESS) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
  }
  std::shared_ptr<const ProcessList> list = ProcessList::Read(KernelState::Get().Reader());
  if (list == nullptr) {
    SetLastError(ERROR_CAN_NOT_COMPLETE);
    return INVALID_HANDLE_VALUE;
  }
  return KernelState::Get().AddHandle(std::make_unique<ProcessSnapshot>(std::move(list)));
}

BOOL WINAPI Process32First(HANDLE snapshot, LPPROCESSENTRY32 entry) {
  return platform::WalkSnapshot(snapshot, entry, true);
}

BOOL WINAPI Process32Next(HANDLE snapshot, LPPROCESSENTRY32 entry) {
  return platform::WalkSnapshot(snapshot, entry, false);
}
