// A private network namespace (only loopback, up) and a private mount
// namespace, optionally with /proc mounted hidepid=2, held open by a keeper
// process; and processes launched into them as root or as an ordinary user,
// with chosen capabilities kept across the change of user. Needs root.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace privtest {

constexpr uid_t kNobody = 65534;

struct Identity {
  bool root = true;
  // Capability numbers kept as ambient capabilities once the user is
  // nobody (CAP_SYS_PTRACE, CAP_DAC_READ_SEARCH, ...).
  std::vector<int> caps;
};

struct Outcome {
  int status = -1;  // as waitpid reports it
  std::string out;
  std::string err;
  bool Exited0() const;
};

class NamespaceScenario {
 public:
  explicit NamespaceScenario(bool hidepid);
  ~NamespaceScenario();
  NamespaceScenario(const NamespaceScenario&) = delete;
  NamespaceScenario& operator=(const NamespaceScenario&) = delete;

  // Empty when the namespaces are ready, else why they could not be had.
  const std::string& Problem() const { return m_problem; }

  // Runs argv inside the namespaces as who, and collects its output.
  Outcome Run(const std::vector<std::string>& argv, const Identity& who);

  struct Holder {
    pid_t pid = -1;
    int tcpPort = 0;  // a listener on 127.0.0.1
    int udpPort = 0;  // a bound socket on 127.0.0.1
  };
  // A copy of source in a directory every user may read, or "" on failure.
  // Removed with the scenario.
  std::string Copy(const std::string& source, const std::string& name);

  // A process that holds a TCP listener and a UDP socket, running a copy of
  // /bin/sleep under name. Ended with the scenario.
  Holder StartHolder(const std::string& name, const Identity& who);

 private:
  // In a forked child: joins the namespaces and becomes who.
  void Enter(const Identity& who) const;

  pid_t m_keeper = -1;
  int m_netNs = -1;
  int m_mntNs = -1;
  std::string m_problem;
  std::string m_dir;  // copies of programs, readable by every user
  std::vector<std::string> m_copies;
  std::vector<pid_t> m_holders;
};

}  // namespace privtest
