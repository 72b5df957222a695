#include "platform/inventory/owner_identity.h"

#include <optional>
#include <unordered_map>

#include "platform/linux/cgroup_identity.h"
#include "platform/linux/reader_session.h"

namespace platform::inventory {

struct OwnerIdentities::Reader {
  // Through the session's reader of the time, taken at the first Find after
  // a Clear: a test may point the session at another one between snapshots.
  std::optional<CgroupIdentityReader> cgroups;
  std::unordered_map<uint32_t, OwnerIdentity> found;  // the front's copy of each one read
};

OwnerIdentities::OwnerIdentities() : m_reader(std::make_unique<Reader>()) {}

OwnerIdentities::~OwnerIdentities() = default;

const OwnerIdentity* OwnerIdentities::Find(uint32_t pid) {
  auto it = m_reader->found.find(pid);
  if (it != m_reader->found.end()) return &it->second;
  if (!m_reader->cgroups) m_reader->cgroups.emplace(ReaderSession::Get().Reader());
  const platform::OwnerIdentity* read = m_reader->cgroups->Find(pid);
  if (read == nullptr) return nullptr;
  return &m_reader->found.emplace(pid, OwnerIdentity{read->cgroup, read->unit, read->container}).first->second;
}

void OwnerIdentities::Clear() {
  m_reader->cgroups.reset();
  m_reader->found.clear();
}

}  // namespace platform::inventory
