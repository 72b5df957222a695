#include "platform/linux/whole_dump.h"

namespace platform {

GatherStatus DumpWhole(const KernelReader& reader, int family, int protocol, const SockDiagStream::Socket& each,
                       const std::function<void()>& drop, DumpDetail detail) {
  for (int attempt = 0; attempt <= EndpointSource::kDumpRetries; ++attempt) {
    SockDiagStream stream(each);
    const KernelReader::ReplyBytes feed = [&stream](const uint8_t* data, size_t size) { stream.Feed(data, size); };
    const int error = detail == DumpDetail::kTcpCounters ? reader.DumpSockDiagWithInfo(family, protocol, feed)
                      : detail == DumpDetail::kHeldOnly  ? reader.DumpSockDiagHeld(family, protocol, feed)
                                                         : reader.DumpSockDiag(family, protocol, feed);
    if (error != 0) {
      drop();
      return GatherStatus::kUnavailable;
    }
    switch (stream.Result().status) {
      case SockDiagStatus::kComplete:
        return GatherStatus::kOk;
      case SockDiagStatus::kInterrupted:
        drop();
        continue;  // the tables changed under the dump; a fresh one may be whole
      case SockDiagStatus::kError:
      case SockDiagStatus::kTruncated:
        drop();
        return GatherStatus::kFailed;
    }
  }
  return GatherStatus::kInterrupted;
}

}  // namespace platform
