// Who owns an endpoint in the service manager's terms, for the snapshot
// command: the owner's cgroup, its systemd unit and its container. Each
// owner's cgroup is read once until Clear(), which a caller does for every
// snapshot. Where the system has no cgroups (Windows) nothing is known.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform::inventory {

struct OwnerIdentity {
  std::string cgroup;                    // empty when the owner names none
  std::optional<std::string> unit;       // such as "nginx.service"
  std::optional<std::string> container;  // a container runtime's 64-digit id
};

class OwnerIdentities {
 public:
  OwnerIdentities();
  ~OwnerIdentities();
  OwnerIdentities(const OwnerIdentities&) = delete;
  OwnerIdentities& operator=(const OwnerIdentities&) = delete;

  // Null when unknown (the process is gone, or nothing tells). The pointer
  // stays good until Clear().
  const OwnerIdentity* Find(uint32_t pid);
  void Clear();

 private:
  struct Reader;
  std::unique_ptr<Reader> m_reader;
};

}  // namespace platform::inventory
