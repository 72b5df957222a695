// portlens-owners: tells the window which processes hold the sockets it asks
// about, and their names, for users whose own rights don't reach other
// users' processes. Installed root:portlens 0750 with CAP_DAC_READ_SEARCH and
// CAP_SYS_PTRACE as file capabilities. Arguments and environment are ignored;
// requests come on standard input, replies go to standard output (formats in
// platform/linux/owner_wire.h), and it ends when its input closes or a
// request is malformed or doesn't arrive whole in time.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "helper/owner_service.h"
#include "helper/privileges.h"
#include "platform/linux/kernel_reader.h"
#include "platform/linux/monotonic_clock.h"
#include "platform/linux/owner_wire.h"

namespace {

namespace wire = platform::ownerwire;

// Bytes read into data up to size; fewer only at the end of input, on an
// error, or once deadlineMs has passed (kForever: no deadline).
constexpr int64_t kForever = -1;
size_t ReadFully(int fd, void* data, size_t size, int64_t deadlineMs) {
  size_t done = 0;
  while (done < size) {
    int wait = -1;
    if (deadlineMs != kForever) {
      const int64_t left = deadlineMs - platform::MonotonicMs();
      if (left <= 0) break;
      wait = static_cast<int>(left);
    }
    struct pollfd watch = {fd, POLLIN, 0};
    const int ready = ::poll(&watch, 1, wait);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    const ssize_t n = ::read(fd, static_cast<char*>(data) + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  return done;
}

bool WriteFully(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
}

}  // namespace

int main() {
  ::clearenv();
  if (!helper::DropPrivileges()) return 1;
  helper::CloseInheritedDescriptors();
  // A window that went away shows as a failed write, not as a signal.
  ::signal(SIGPIPE, SIG_IGN);

  const platform::ProcKernelReader reader("/proc");
  helper::OwnerService service(reader);
  std::string request;
  std::vector<uint64_t> inodes;
  for (;;) {
    request.resize(wire::kHeaderSize);
    // The next request may be long in coming; once it has begun, all of it
    // must follow in time, or a stalled asker would hold the helper forever.
    if (ReadFully(STDIN_FILENO, request.data(), 1, kForever) == 0) return 0;
    const int64_t deadline = platform::MonotonicMs() + wire::kRequestTimeoutMs;
    const size_t got = 1 + ReadFully(STDIN_FILENO, request.data() + 1, request.size() - 1, deadline);
    wire::RequestHeader header;
    const auto* bytes = reinterpret_cast<const uint8_t*>(request.data());
    if (got < wire::kHeaderSize || !wire::ParseRequestHeader(bytes, got, &header)) {
      WriteFully(STDOUT_FILENO, wire::EncodeBadRequest());
      return 2;
    }
    const size_t body = static_cast<size_t>(header.count) * sizeof(uint64_t);
    request.resize(wire::kHeaderSize + body);
    if (ReadFully(STDIN_FILENO, request.data() + wire::kHeaderSize, body, deadline) != body) return 2;
    bytes = reinterpret_cast<const uint8_t*>(request.data());
    if (!wire::ParseRequest(bytes, request.size(), &header, &inodes)) return 2;
    if (!WriteFully(STDOUT_FILENO, wire::EncodeReply(service.Answer(header.protocol, inodes)))) return 0;
  }
}
