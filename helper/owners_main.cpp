// portlens-owners: tells the window which processes hold the sockets it asks
// about, and their names, for users whose own rights don't reach other
// users' processes. Installed root:portlens 0750 with CAP_DAC_READ_SEARCH and
// CAP_SYS_PTRACE as file capabilities. Arguments and environment are ignored;
// requests come on standard input, replies go to standard output (formats in
// platform/linux/owner_wire.h), and it ends when its input closes or a
// request is malformed.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "helper/owner_service.h"
#include "helper/privileges.h"
#include "platform/linux/kernel_reader.h"
#include "platform/linux/owner_wire.h"

namespace {

namespace wire = platform::ownerwire;

// Bytes read into data up to size; fewer only at the end of input or on an
// error.
size_t ReadFully(int fd, void* data, size_t size) {
  size_t done = 0;
  while (done < size) {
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
    const size_t got = ReadFully(STDIN_FILENO, request.data(), request.size());
    if (got == 0) return 0;
    wire::RequestHeader header;
    const auto* bytes = reinterpret_cast<const uint8_t*>(request.data());
    if (got < wire::kHeaderSize || !wire::ParseRequestHeader(bytes, got, &header)) {
      WriteFully(STDOUT_FILENO, wire::EncodeBadRequest());
      return 2;
    }
    const size_t body = static_cast<size_t>(header.count) * sizeof(uint64_t);
    request.resize(wire::kHeaderSize + body);
    if (ReadFully(STDIN_FILENO, request.data() + wire::kHeaderSize, body) != body) return 2;
    bytes = reinterpret_cast<const uint8_t*>(request.data());
    if (!wire::ParseRequest(bytes, request.size(), &header, &inodes)) return 2;
    if (!WriteFully(STDOUT_FILENO, wire::EncodeReply(service.Answer(header.protocol, inodes)))) return 0;
  }
}
