// Tool-help process snapshots: one list of the live processes, read once when
// the snapshot is taken and walked with Process32First/Process32Next.
#include <cstring>
#include <memory>

#include "platform/kernel/kernel32.h"
#include "platform/kernel/kernel_state.h"
#include "platform/linux/process_files.h"
#include "platform/linux/process_list.h"
#include "platform/linux/reader_session.h"
#include "platform/linux/table_naming.h"
#include "platform/toolhelp/tlhelp32.h"

namespace platform {
namespace {

class ProcessSnapshot : public KernelObject {
 public:
  static constexpr Kind kKind = Kind::kProcessSnapshot;

  // first: the position walked first, TableNaming::kListOrder or
  // TableNaming::kOwnerless.
  ProcessSnapshot(std::shared_ptr<const ProcessList> list, size_t first)
      : KernelObject(kKind),
        m_list(std::move(list)),
        m_first(first < m_list->Size() || first == TableNaming::kOwnerless ? first : TableNaming::kListOrder) {}

  void Rewind() { m_next = 0; }
  // The next process still there, or null at the end.
  const ProcessListEntry* Next() {
    const size_t size = m_list->Size();
    while (m_next < size) {
      size_t k = m_next++;
      if (m_first < size) k = k == 0 ? m_first : (k - 1 < m_first ? k - 1 : k);
      if (const ProcessListEntry* entry = m_list->At(k)) {
        if (m_first == TableNaming::kOwnerless) m_next = size;
        return entry;
      }
    }
    return nullptr;
  }

 private:
  std::shared_ptr<const ProcessList> m_list;
  size_t m_first;
  size_t m_next = 0;
};

// The list for a new snapshot and where its walk starts: the open naming's
// list (table_naming.h), or one read afresh when no naming is open.
std::shared_ptr<const ProcessList> SnapshotList(size_t* first) {
  ReaderSession& session = ReaderSession::Get();
  *first = TableNaming::kListOrder;
  if (TableNaming* naming = session.Naming()) {
    if (std::shared_ptr<const ProcessList> list = naming->NextWalk(first)) return list;
    *first = TableNaming::kListOrder;
  }
  return ProcessList::Read(session.Reader());
}

void FillEntry(const ProcessListEntry& process, PROCESSENTRY32* entry) {
  DWORD size = entry->dwSize;
  std::memset(entry, 0, sizeof *entry);
  entry->dwSize = size;
  entry->th32ProcessID = process.pid;
  entry->th32ParentProcessID = process.ppid;
  entry->cntThreads = process.threads;
  // The record holds MAX_PATH bytes with the terminator; a cut name still
  // ends on a whole character.
  if (process.name.size() < MAX_PATH) {
    std::memcpy(entry->szExeFile, process.name.data(), process.name.size());
  } else {
    std::string name = CutOnUtf8Boundary(process.name, MAX_PATH - 1);
    std::memcpy(entry->szExeFile, name.data(), name.size());
  }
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
  size_t first = 0;
  std::shared_ptr<const ProcessList> list = SnapshotList(&first);
  if (list == nullptr) {
    SetLastError(ERROR_CAN_NOT_COMPLETE);
    return INVALID_HANDLE_VALUE;
  }
  return KernelState::Get().AddHandle(std::make_unique<ProcessSnapshot>(std::move(list), first));
}

BOOL WINAPI Process32First(HANDLE snapshot, LPPROCESSENTRY32 entry) {
  return platform::WalkSnapshot(snapshot, entry, true);
}

BOOL WINAPI Process32Next(HANDLE snapshot, LPPROCESSENTRY32 entry) {
  return platform::WalkSnapshot(snapshot, entry, false);
}

// The kernel library exports the snapshot calls; programs that must run where
// they are missing look them up by name, so nothing names this file's
// objects: the build keeps the symbol below in every program that links the
// library.
extern "C" const bool portlens_toolhelp_offered = platform::OfferBuiltinExports(
    "kernel32.dll", {
                        {"CreateToolhelp32Snapshot", reinterpret_cast<FARPROC>(&CreateToolhelp32Snapshot)},
                        {"Process32First", reinterpret_cast<FARPROC>(&Process32First)},
                        {"Process32Next", reinterpret_cast<FARPROC>(&Process32Next)},
                    });
