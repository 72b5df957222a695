// The one policy for a socket diagnostics dump: a dump the kernel tore
// because its tables changed under it is asked for again, up to
// EndpointSource::kDumpRetries more times, and nothing an attempt handed on
// is kept unless that attempt ended cleanly.
#pragma once

#include <functional>

#include "platform/linux/endpoint_source.h"
#include "platform/linux/kernel_reader.h"
#include "platform/linux/sock_diag_parser.h"

namespace platform {

// Hands each socket of the dump to `each` as it is read; calls `drop` after
// every attempt that didn't end cleanly, to throw away what it handed on.
// kUnavailable when the reader can't dump at all.
GatherStatus DumpWhole(const KernelReader& reader, int family, int protocol, const SockDiagStream::Socket& each,
                       const std::function<void()>& drop);

}  // namespace platform
