/*
 * Joins two kernel views by socket inode: the netlink dumps give the sockets with their inodes,
 * and the descriptor links under /proc give the process holding each inode. Sockets are read
 * first, then holders, then names, and a socket whose holder cannot be seen stays unowned without
 * failing the run. A failed dump or a /proc that cannot be opened leaves ok false and the counts
 * at zero.
 */
#include "bench/reference_refresh.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace bench {
namespace {

struct Entry {
  // Addresses stay in network byte order, while Dump converts the ports to host order.
  uint32_t local = 0;
  uint32_t remote = 0;
  uint16_t localPort = 0;
  uint16_t remotePort = 0;
  uint8_t state = 0;
  uint8_t protocol = 0;
  uint32_t inode = 0;
};

class Fd {
 public:
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

// Entries are appended as they arrive, so a false result can leave a partial list. A reply has to
// be read up to NLMSG_DONE, because the next dump uses the same socket and would otherwise meet
// the leftovers.
bool Dump(int netlink, uint8_t protocol, std::vector<Entry>* entries) {
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message;
  std::memset(&message, 0, sizeof message);
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  message.request.sdiag_family = AF_INET;
  message.request.sdiag_protocol = protocol;
  message.request.idiag_states = ~(1u << 13);  // all but bound-only sockets
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(netlink, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
    return false;
  }
  // Static storage keeps the 64 KiB off the stack, so calls must not overlap.
  alignas(nlmsghdr) static char buffer[65536];
  for (;;) {
    ssize_t n = recv(netlink, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    size_t left = static_cast<size_t>(n);
    // One recv can bring many messages; NLMSG_NEXT steps by the aligned message length and lowers
    // left to match.
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_type == NLMSG_DONE) return true;
      if (h->nlmsg_type == NLMSG_ERROR) return false;
      if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY) continue;
      const auto* msg = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      Entry e;
      e.local = msg->id.idiag_src[0];
      e.remote = msg->id.idiag_dst[0];
      e.localPort = ntohs(msg->id.idiag_sport);
      e.remotePort = ntohs(msg->id.idiag_dport);
      e.state = msg->idiag_state;
      e.protocol = protocol;
      e.inode = msg->idiag_inode;
      entries->push_back(e);
    }
  }
}

bool AllDigits(const char* name) {
  if (*name == '\0') return false;
  for (; *name != '\0'; ++name) {
    if (*name < '0' || *name > '9') return false;
  }
  return true;
}

template <typename Fn>
void ForEachNumericEntry(int dir, Fn fn) {
  alignas(dirent64) char buffer[32768];
  for (;;) {
    ssize_t n = getdents64(dir, buffer, sizeof buffer);
    if (n <= 0) return;
    for (ssize_t offset = 0; offset < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
      if (AllDigits(entry->d_name)) fn(entry->d_name);
      // Directory records vary in length, so the step is the record's own d_reclen.
      offset += entry->d_reclen;
    }
  }
}

// Every socket inode held by any process readable here, with the first
// (lowest-pid) holder, from one pass over /proc/*/fd.
void ScanHolders(int proc, std::unordered_map<uint32_t, uint32_t>* holders) {
  ForEachNumericEntry(proc, [&](const char* pidName) {
    char path[300];
    std::snprintf(path, sizeof path, "%s/fd", pidName);
    Fd fds(openat(proc, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The process may have ended since it was listed, or may belong to another user; it is passed
    // over.
    if (fds.get() < 0) return;
    const uint32_t pid = static_cast<uint32_t>(std::strtoul(pidName, nullptr, 10));
    ForEachNumericEntry(fds.get(), [&](const char* fdName) {
      char target[64];
      ssize_t n = readlinkat(fds.get(), fdName, target, sizeof target - 1);
      // readlinkat adds no terminating zero, hence the byte kept spare above. In socket:[12345]
      // the number starts at offset 8, and strtoul stops at the closing bracket.
      if (n <= 8 || std::memcmp(target, "socket:[", 8) != 0) return;
      target[n] = '\0';
      holders->emplace(static_cast<uint32_t>(std::strtoul(target + 8, nullptr, 10)), pid);
    });
  });
}

// Returns an empty name when the process has gone or its comm file cannot be read.
std::string ReadName(int proc, uint32_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "%u/comm", pid);
  Fd file(openat(proc, path, O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::string();
  char buffer[256];
  ssize_t n = read(file.get(), buffer, sizeof buffer);
  if (n <= 0) return std::string();
  if (buffer[n - 1] == '\n') --n;
  return std::string(buffer, static_cast<size_t>(n));
}

}  // namespace

ReferenceRun RunReferenceRefresh() {
  ReferenceRun run;
  std::vector<Entry> entries;
  {
    Fd netlink(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (netlink.get() < 0 || !Dump(netlink.get(), IPPROTO_TCP, &entries) ||
        !Dump(netlink.get(), IPPROTO_UDP, &entries)) {
      return run;
    }
  }
  Fd proc(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (proc.get() < 0) return run;
  std::unordered_map<uint32_t, uint32_t> holders;
  holders.reserve(entries.size() * 2);
  ScanHolders(proc.get(), &holders);

  std::unordered_map<uint32_t, std::string> names;
  // These pointers stay valid while names grows, since unordered_map does not move its elements on
  // a rehash.
  std::vector<const std::string*> rowNames(entries.size(), nullptr);
  for (size_t i = 0; i < entries.size(); ++i) {
    auto holder = holders.find(entries[i].inode);
    // Inode 0 is no real inode; sockets in TIME_WAIT, for example, report it and have no holder to
    // look up.
    if (entries[i].inode == 0 || holder == holders.end()) continue;
    auto name = names.find(holder->second);
    // The name is read once per pid. An empty one is stored too, so a failed read is not repeated
    // for the next socket.
    if (name == names.end()) name = names.emplace(holder->second, ReadName(proc.get(), holder->second)).first;
    rowNames[i] = &name->second;
    ++run.owned;
  }
  run.entries = entries.size();
  run.owners = names.size();
  run.ok = true;
  return run;
}

}  // namespace bench
