// The connection trace on Windows: not offered.
#include "platform/types/connection_trace.h"

namespace platform {

std::unique_ptr<ConnectionTrace> OpenConnectionTrace(const TraceFilter& /*filter*/, std::string* error) {
  *error = "--trace: not available on Windows";
  return nullptr;
}

}  // namespace platform
