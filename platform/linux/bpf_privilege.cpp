/*
 * Asks the kernel for the calling thread's capabilities with a raw capget call and tests the
 * effective set.
 */
#include "platform/linux/bpf_privilege.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

namespace platform {

bool MayLoadTracingPrograms() {
  __user_cap_header_struct header;
  std::memset(&header, 0, sizeof header);
  header.version = _LINUX_CAPABILITY_VERSION_3;
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3];
  std::memset(data, 0, sizeof data);
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  const auto has = [&data](int capability) {
    // Each element holds 32 capabilities: CAP_BPF, number 39, is bit 7 of data[1].
    return (data[capability / 32].effective & (1u << (capability % 32))) != 0;
  };
  return has(CAP_SYS_ADMIN) || (has(CAP_BPF) && has(CAP_PERFMON));
}

}  // namespace platform
