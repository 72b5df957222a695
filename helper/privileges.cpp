/*
 * Shrinks the process to two capabilities and the standard descriptors. The bounding set is
 * narrowed before the final capset, because dropping from it needs CAP_SETPCAP, which that capset
 * removes. A refused required step returns false with earlier steps still in force.
 */
#include "helper/privileges.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace helper {
namespace {

constexpr uint32_t kKept = (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_SYS_PTRACE);

// Capability numbers pass 31, where shifting a 32-bit one is undefined.
bool Kept(int cap) { return cap < 32 && (kKept & (1u << cap)) != 0; }

void DropBoundingSet() {
  // PR_CAPBSET_READ fails with EINVAL past the kernel's last capability.
  for (int cap = 0; ::prctl(PR_CAPBSET_READ, cap, 0, 0, 0) >= 0; ++cap) {
    if (!Kept(cap)) ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
  }
}

}  // namespace

bool DropPrivileges() {
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) return false;
  // EINVAL is let through: a kernel without ambient capabilities has none to clear.
  if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL) return false;
  DropBoundingSet();

  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  data[0].permitted &= kKept;
  // Masking only removes bits, so a capability not already permitted is never requested.
  data[0].effective = data[0].permitted;
  data[0].inheritable = 0;
  for (int i = 1; i < _LINUX_CAPABILITY_U32S_3; ++i) data[i] = {};
  return ::syscall(SYS_capset, &header, data) == 0;
}

void CloseInheritedDescriptors() {
  if (::close_range(3, ~0u, 0) == 0) return;
  struct rlimit limit;
  rlim_t last = 1024;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) last = limit.rlim_cur;
  // Without close_range each number is tried, up to 1048575 even under a huge limit.
  for (rlim_t fd = 3; fd < std::min<rlim_t>(last, 1u << 20); ++fd) ::close(static_cast<int>(fd));
}

}  // namespace helper
