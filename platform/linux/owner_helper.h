// The window's side of the owner helper (portlens-owners): for a user whose
// own rights don't reach other users' descriptor directories, a small
// privileged program names the owners of TCP and UDP endpoints instead (of
// this network namespace, for the request's protocol). It is started on
// first need and kept for the program's life; one that dies is started again
// a bounded number of times. Every wait is bounded: a helper that hangs,
// dies or talks nonsense is ended, and that request gets no answer, never a
// hang or a crash.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform {

class KernelReader;

class OwnerHelper {
 public:
  // The first start and the restarts after it died.
  static constexpr int kMaxStarts = 4;
  // For one whole exchange, request and reply; the first one reads every
  // process's descriptors.
  static constexpr int kReplyTimeoutMs = 2000;

  // Where the package installs the helper, fixed when the program is built.
  static const char* InstalledPath();

  // program is InstalledPath() in the shipped program; tests name others.
  explicit OwnerHelper(std::string program, int timeoutMs = kReplyTimeoutMs);
  ~OwnerHelper();
  OwnerHelper(const OwnerHelper&) = delete;
  OwnerHelper& operator=(const OwnerHelper&) = delete;

  struct Answer {
    std::vector<uint32_t> owners;                     // in the order asked; 0 for none
    std::unordered_map<uint32_t, std::string> names;  // owners still there when named
  };
  // Slot 0 for TCP requests, 1 for UDP. False when the helper couldn't
  // answer; *answer is then left as it was.
  bool Ask(const std::vector<uint64_t>& inodes, size_t slot, Answer* answer);

  // No more starts left: every request fails at once from now on.
  bool GivenUp() const { return m_pid < 0 && m_starts >= kMaxStarts; }
  int Starts() const { return m_starts; }
  pid_t Pid() const { return m_pid; }

 private:
  bool Start();
  void Stop();
  bool Exchange(const std::vector<uint64_t>& inodes, size_t slot, Answer* answer);
  bool SendAll(const std::string& data, int64_t deadlineMs);
  // Waits for readiness until the deadline; false on timeout or error.
  bool Wait(short events, int64_t deadlineMs) const;
  void Reap();

  std::string m_program;
  int m_timeoutMs;
  pid_t m_pid = -1;
  int m_fd = -1;
  int m_starts = 0;
  std::vector<pid_t> m_unreaped;  // ended but not yet waited for
};

// Whether this process can read other users' descriptor directories itself:
// it is root or holds CAP_DAC_READ_SEARCH and CAP_SYS_PTRACE, and a look at
// init's descriptors through the reader works.
bool CanReadOthersDescriptors(const KernelReader& reader);
// Whether to ask the helper: this process can't read them, and the helper is
// there for this user to run.
bool OwnerHelperWanted(const KernelReader& reader, const std::string& program);

}  // namespace platform
