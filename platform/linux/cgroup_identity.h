// Who a process runs as in the service manager's terms: its cgroup, the
// systemd unit that cgroup belongs to, and the container it runs in, all
// read from <pid>/cgroup through the KernelReader.
//
// The command's way to an owner's identity: one CgroupIdentityReader per
// snapshot, Find(pid) for each owner (the file is read once per pid until
// Clear()), then the three fields of the OwnerIdentity it returns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace platform {

class KernelReader;

struct OwnerIdentity {
  // The path of the hierarchy that names units: the unified one ("0::"),
  // unless it says only "/" where the name=systemd one says more (a hybrid
  // machine, or one with only the older hierarchies). Empty when the file
  // names neither.
  std::string cgroup;
  // The innermost component ending in ".service", ".scope" or ".socket".
  // A container's scope is the unit: "docker-<id>.scope" is what systemd
  // calls the unit the container runs in, so it is both unit and container.
  std::optional<std::string> unit;
  // The id of the innermost container a runtime made the cgroup for:
  // Docker ("docker-<id>.scope", "/docker/<id>"), Podman ("libpod-<id>.scope";
  // its "libpod-conmon-" monitor is no container), containerd
  // ("cri-containerd-<id>.scope"), CRI-O ("crio-<id>.scope"; "crio-conmon-"
  // neither), and Kubernetes pods with the cgroupfs driver
  // ("kubepods/.../pod<uid>/<id>"; the systemd driver's scopes are the
  // runtimes' own). An id is 64 hexadecimal digits.
  std::optional<std::string> container;

  bool operator==(const OwnerIdentity& o) const {
    return cgroup == o.cgroup && unit == o.unit && container == o.container;
  }
};

// The identity a <pid>/cgroup text gives. Lines that aren't
// "<id>:<controllers>:/<path>" are passed over.
OwnerIdentity ParseCgroupIdentity(std::string_view text);
// The unit and container of one cgroup path.
std::optional<std::string> UnitOfCgroup(std::string_view path);
std::optional<std::string> ContainerOfCgroup(std::string_view path);

// Reads each process's <pid>/cgroup once until Clear(), which a caller does
// for every snapshot: a pid taken by another process between snapshots is
// read afresh.
class CgroupIdentityReader {
 public:
  explicit CgroupIdentityReader(const KernelReader& reader) : m_reader(reader) {}

  // Null when the file can't be read (the process is gone). The pointer
  // stays good until Clear().
  const OwnerIdentity* Find(uint32_t pid);
  void Clear() { m_read.clear(); }

 private:
  const KernelReader& m_reader;
  std::unordered_map<uint32_t, std::optional<OwnerIdentity>> m_read;
};

}  // namespace platform
