#include "platform/kernel/kernel_state.h"

#include "platform/linux/kernel_reader.h"
#include "platform/linux/owner_cache.h"

namespace platform {

KernelState& KernelState::Get() {
  static KernelState state;
  return state;
}

KernelState::KernelState() { Reset(); }

KernelState::~KernelState() = default;

void KernelState::Reset() {
  windowsDirectory = std::string(kWindowsDirectory);
  majorVersion = kMajorVersion;
  freeLibraryFails = false;
  lastError = 0;
  modules = BuiltinModules();
  accounting.moduleRefs = 0;
  for (KernelObject* object : m_handles) delete object;
  m_handles.clear();
  accounting.handles = 0;
  m_owners.reset();
  m_reader.reset();
}

KernelReader& KernelState::Reader() {
  if (!m_reader) m_reader = std::make_shared<ProcKernelReader>();
  return *m_reader;
}

std::shared_ptr<const KernelReader> KernelState::SharedReader() {
  Reader();
  return m_reader;
}

void KernelState::SetReader(std::shared_ptr<KernelReader> reader) {
  m_owners.reset();
  m_reader = std::move(reader);
}

OwnerCache& KernelState::Owners() {
  if (!m_owners) m_owners = std::make_unique<OwnerCache>(SharedReader());
  return *m_owners;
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

namespace seams {

void ResetAll() { KernelState::Get().Reset(); }

void SetWindowsDirectory(const char* dir) {
  KernelState::Get().windowsDirectory = dir ? std::optional<std::string>(dir) : std::nullopt;
}

void SetMajorVersion(DWORD major) { KernelState::Get().majorVersion = major; }

void SetFreeLibraryFails(bool fails) { KernelState::Get().freeLibraryFails = fails; }

void SetKernelReader(std::shared_ptr<KernelReader> reader) { KernelState::Get().SetReader(std::move(reader)); }

}  // namespace seams
}  // namespace platform
