/*
 * Resets the layer's state, merges offered exports into its module tables and numbers open objects
 * by their place in one table. Closed places are listed and reused, the last closed first.
 */
#include "platform/kernel/kernel_state.h"

#include "platform/linux/reader_session.h"

namespace platform {

KernelState::KernelState() {
  // The kernel library is there even in a program that offers none of its
  // exports by name.
  builtinModules["kernel32.dll"].fileName = "kernel32.dll";
  Reset();
}

KernelState::~KernelState() = default;

void KernelState::Reset() {
  lastError = 0;
  facts = SystemFacts();
  // The remembered load points at a record inside modules, which the next line replaces.
  ForgetLoads();
  modules = builtinModules;
  accounting.moduleRefs = 0;
  m_handles.clear();
  m_freeHandles.clear();
  accounting.handles = 0;
  ReaderSession::Get().Reset();
}

bool OfferBuiltinExports(const char* fileName, std::map<std::string, FARPROC, std::less<>> exports) {
  KernelState& state = KernelState::Get();
  state.ForgetLoads();
  for (ModuleTable* table : {&state.builtinModules, &state.modules}) {
    ModuleRecord& record = (*table)[fileName];
    record.fileName = fileName;
    // A name already present keeps its function, so the first offer of an export wins.
    record.exports.insert(exports.begin(), exports.end());
  }
  return true;
}

HANDLE KernelState::AddHandle(std::unique_ptr<KernelObject> object) {
  size_t index = m_handles.size();
  if (m_freeHandles.empty()) {
    m_handles.push_back(std::move(object));
  } else {
    index = m_freeHandles.back();
    m_freeHandles.pop_back();
    m_handles[index] = std::move(object);
  }
  ++accounting.handles;
  // Place 0 gives handle 4 and place 2 gives 12, so no handle is null.
  return reinterpret_cast<HANDLE>((index + 1) * kHandleStep);
}

bool KernelState::Close(HANDLE handle) {
  // A second close finds the place empty and stops here, so no place is listed free twice.
  if (Lookup(handle) == nullptr) return false;
  const size_t index = reinterpret_cast<uintptr_t>(handle) / kHandleStep - 1;
  m_handles[index].reset();
  m_freeHandles.push_back(index);
  --accounting.handles;
  return true;
}

Accounting CurrentAccounting() { return KernelState::Get().accounting; }
}  // namespace platform
