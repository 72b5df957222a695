// Whether this process may load tracing BPF programs.
#pragma once

namespace platform {

// CAP_SYS_ADMIN, or CAP_BPF with CAP_PERFMON, in the effective set.
bool MayLoadTracingPrograms();

}  // namespace platform
