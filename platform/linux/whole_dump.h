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

// What a dump asks the kernel for beyond the sockets themselves. The
// window's tables take the plain dump; kTcpCounters adds each TCP socket's
// traffic counters (SocketEntry::counters), through
// KernelReader::DumpSockDiagWithInfo; kHeldOnly leaves out the sockets no
// descriptor can hold (KernelReader::DumpSockDiagHeld).
enum class DumpDetail { kPlain, kTcpCounters, kHeldOnly };

// Hands each socket of the dump to `each` as it is read; calls `drop` after
// every attempt that didn't end cleanly, to throw away what it handed on.
// kUnavailable when the reader can't dump at all.
GatherStatus DumpWhole(const KernelReader& reader, int family, int protocol, const SockDiagStream::Socket& each,
                       const std::function<void()>& drop, DumpDetail detail = DumpDetail::kPlain);

}  // namespace platform
