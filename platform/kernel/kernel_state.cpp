#include "platform/kernel/kernel_state.h"

#include "platform/linux/reader_session.h"

namespace platform {

KernelState& KernelState::Get() {
  static KernelState state;
  return state;
}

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
  modules = builtinModules;
  accounting.moduleRefs = 0;
  for (KernelObject* object : m_handles) delete object;
  m_handles.clear();
  accounting.handles = 0;
  ReaderSession::Get().Reset();
}

bool OfferBuiltinExports(const char* fileName, std::map<std::string, FARPROC, std::less<>> exports) {
  KernelState& state = KernelState::Get();
  for (ModuleTable* table : {&state.builtinModules, &state.modules}) {
    ModuleRecord& record = (*table)[fileName];
    record.fileName = fileName;
    record.exports.insert(exports.begin(), exports.end());
  }
  return true;
}

HANDLE KernelState::AddHandle(std::unique_ptr<KernelObject> object) {
  KernelObject* raw = object.release();
  m_handles.insert(raw);
  ++accounting.handles;
  return raw;
}

KernelObject* KernelState::Lookup(HANDLE handle) const {
  auto it = m_handles.find(static_cast<KernelObject*>(handle));
  return it == m_handles.end() ? nullptr : *it;
}

bool KernelState::Close(HANDLE handle) {
  auto it = m_handles.find(static_cast<KernelObject*>(handle));
  if (it == m_handles.end()) return false;
  delete *it;
  m_handles.erase(it);
  --accounting.handles;
  return true;
}

Accounting CurrentAccounting() { return KernelState::Get().accounting; }
}  // namespace platform
