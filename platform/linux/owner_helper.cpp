/*
 * Runs a helper program as a child process and asks it, over a socket pair and in the format of
 * owner_wire.h, which processes hold the given socket inodes. Ask is the way in: it collects ended
 * children, starts a helper when none is running and passes the request to Exchange, which sends
 * and receives under one deadline. A failed exchange stops the helper, so a late reply can't be
 * taken for the answer to the next request. m_pid and m_fd are set and cleared together, and
 * killed children stay in m_unreaped until they are collected.
 */
#include "platform/linux/owner_helper.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/linux/kernel_reader.h"
#include "platform/linux/monotonic_clock.h"
#include "platform/linux/owner_wire.h"

#ifndef PORTLENS_OWNER_HELPER
#error "PORTLENS_OWNER_HELPER must name the installed helper"
#endif

namespace platform {
namespace {

namespace wire = ownerwire;

bool HasReadCapabilities() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  // Both bits (2 and 19, so the mask is 0x80004) lie in the first 32-bit word, so data[1] isn't
  // looked at.
  const uint32_t needed = (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_SYS_PTRACE);
  return (data[0].effective & needed) == needed;
}

// True once pid has been waited for (or is no child of ours any more).
bool Reaped(pid_t pid) {
  int status = 0;
  const pid_t result = ::waitpid(pid, &status, WNOHANG);
  // waitpid gives 0 while the child still runs. ECHILD counts as ended, or such a pid would stay
  // in m_unreaped for good.
  return result == pid || (result < 0 && errno == ECHILD);
}

}  // namespace

const char* OwnerHelper::InstalledPath() { return PORTLENS_OWNER_HELPER; }

OwnerHelper::OwnerHelper(std::string program, int timeoutMs) : m_program(std::move(program)), m_timeoutMs(timeoutMs) {}

OwnerHelper::~OwnerHelper() {
  if (m_pid >= 0) {
    // A helper ends when its input closes; one that doesn't is killed.
    ::close(m_fd);
    bool ended = Reaped(m_pid);
    for (int i = 0; i < 20 && !ended; ++i) {
      ::usleep(10000);
      ended = Reaped(m_pid);
    }
    if (!ended) {
      ::kill(m_pid, SIGKILL);
      m_unreaped.push_back(m_pid);
    }
  }
  // A killed child takes a moment to end; the bound of 20 tries, 10 ms apart, keeps the destructor
  // from hanging on it.
  for (int i = 0; i < 20 && !m_unreaped.empty(); ++i) {
    Reap();
    if (!m_unreaped.empty()) ::usleep(10000);
  }
}

bool OwnerHelper::Start() {
  // Counted before anything can fail, so a failed start uses up one of kMaxStarts too.
  ++m_starts;
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
  // The child's end is moved above the standard descriptors, so placing it
  // on 0 and 1 always makes a copy without close-on-exec.
  const int child = ::fcntl(ends[1], F_DUPFD_CLOEXEC, 3);
  ::close(ends[1]);
  if (child < 0) {
    ::close(ends[0]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, child, STDIN_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, child, STDOUT_FILENO);
  ::posix_spawnattr_init(&attributes);
  // Blocked and ignored signals stay so across exec, so the child gets an empty mask and default
  // handling.
  sigset_t none, all;
  ::sigemptyset(&none);
  ::sigfillset(&all);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setsigdefault(&attributes, &all);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  char name[] = "portlens-owners";
  char* argv[] = {name, nullptr};
  char* envp[] = {nullptr};
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, m_program.c_str(), &actions, &attributes, argv, envp);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  ::close(child);
  if (error != 0) {
    ::close(ends[0]);
    return false;
  }
  ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  // Only this end is nonblocking, so waiting happens in Wait, under the deadline; the helper's own
  // end still blocks.
  m_pid = pid;
  m_fd = ends[0];
  return true;
}

void OwnerHelper::Stop() {
  if (m_pid < 0) return;
  ::close(m_fd);
  ::kill(m_pid, SIGKILL);
  // The child may not have ended yet when Reap runs below; the next Ask or the destructor then
  // collects it.
  m_unreaped.push_back(m_pid);
  m_pid = -1;
  m_fd = -1;
  Reap();
}

void OwnerHelper::Reap() {
  m_unreaped.erase(std::remove_if(m_unreaped.begin(), m_unreaped.end(), Reaped), m_unreaped.end());
}

bool OwnerHelper::Wait(short events, int64_t deadlineMs) const {
  for (;;) {
    // Worked out afresh each turn, so signals that interrupt poll can't stretch the wait.
    const int64_t left = deadlineMs - MonotonicMs();
    if (left <= 0) return false;
    struct pollfd watch = {m_fd, events, 0};
    const int ready = ::poll(&watch, 1, static_cast<int>(left));
    // POLLHUP counts as ready: a reply may still lie unread after the helper has ended, and recv
    // reports the end once it is drained.
    if (ready > 0) return (watch.revents & (events | POLLHUP)) != 0 && (watch.revents & (POLLERR | POLLNVAL)) == 0;
    if (ready < 0 && errno != EINTR) return false;
  }
}

bool OwnerHelper::SendAll(const std::string& data, int64_t deadlineMs) {
  size_t done = 0;
  while (done < data.size()) {
    // MSG_NOSIGNAL: a helper that died shows as EPIPE, never as SIGPIPE.
    const ssize_t n = ::send(m_fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno != EAGAIN || !Wait(POLLOUT, deadlineMs)) return false;
  }
  return true;
}

bool OwnerHelper::Exchange(const std::vector<uint64_t>& inodes, size_t slot, Answer* answer) {
  const int64_t deadline = MonotonicMs() + m_timeoutMs;
  const auto protocol = slot == 1 ? wire::Protocol::kUdp : wire::Protocol::kTcp;
  // Gathered here first, so a failure in a later part leaves *answer untouched.
  Answer result;
  result.owners.reserve(inodes.size());
  // More sockets than one request may carry are asked in parts.
  size_t from = 0;
  do {
    // 2,500,000 inodes go as 1,048,576, 1,048,576 and 402,848, all under the one deadline; an
    // empty list still sends one request, with count 0.
    const size_t to = std::min(inodes.size(), from + wire::kMaxInodes);
    const std::vector<uint64_t> part(inodes.begin() + static_cast<ptrdiff_t>(from),
                                     inodes.begin() + static_cast<ptrdiff_t>(to));
    if (!SendAll(wire::EncodeRequest(protocol, part), deadline)) return false;
    wire::ReplyReader reader(static_cast<uint32_t>(part.size()));
    uint8_t buffer[65536];
    while (reader.Current() == wire::ReplyReader::State::kNeedMore) {
      if (!Wait(POLLIN, deadline)) return false;
      const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return false;
      if (n > 0) reader.Feed(buffer, static_cast<size_t>(n));
    }
    if (reader.Current() != wire::ReplyReader::State::kDone || reader.Result().status != wire::Status::kOk) {
      return false;
    }
    const wire::Reply& reply = reader.Result();
    result.owners.insert(result.owners.end(), reply.owners.begin(), reply.owners.end());
    for (const wire::OwnerName& owner : reply.names) result.names[owner.pid] = owner.name;
    from = to;
  } while (from < inodes.size());
  *answer = std::move(result);
  return true;
}

bool OwnerHelper::Ask(const std::vector<uint64_t>& inodes, size_t slot, Answer* answer) {
  Reap();
  // One that ended since the last request is started again before this one.
  if (m_pid >= 0 && Reaped(m_pid)) {
    ::close(m_fd);
    // The pid has been collected and the kernel may reuse it, so it is forgotten before a later
    // Stop could kill a stranger.
    m_pid = -1;
    m_fd = -1;
  }
  // The limit matters only when no helper is running; one that runs is still asked after the last
  // start.
  if (m_pid < 0 && (m_starts >= kMaxStarts || !Start())) return false;
  if (Exchange(inodes, slot, answer)) return true;
  Stop();
  return false;
}

bool CanReadOthersDescriptors(const KernelReader& reader) {
  if (::geteuid() != 0 && !HasReadCapabilities()) return false;
  std::vector<std::string> names;
  // Root inside a user namespace has uid 0 too but may not reach init's descriptors, so the
  // listing is tried; the names themselves don't matter.
  return reader.ListDir("1/fd", &names);
}

bool OwnerHelperWanted(const KernelReader& reader, const std::string& program) {
  return !CanReadOthersDescriptors(reader) && ::access(program.c_str(), X_OK) == 0;
}

}  // namespace platform
