// Randomised scenarios over a model machine: after every table request, each
// row's process must be what a fresh, uncached read of the same machine
// names. The two tables of a tick are interleaved with changes in between.
#include <gtest/gtest.h>

#include <netinet/in.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "owner_model.h"
#include "platform/kernel/seams.h"
#include "snapshot/tcp_table.h"
#include "snapshot/udp_class.h"
#include "tools/snapshot_report.h"

namespace {

using owner_model::Machine;
using owner_model::Process;

// Owns a model machine and changes it at random. All choices come from one generator seeded in the
// constructor, so the order and number of draws decide everything that follows: an extra call to
// Pick changes the rest of that seed's run.
class Scenario {
 public:
  explicit Scenario(uint32_t seed) : m_random(seed) {
    m_machine = std::make_shared<Machine>();
    // Pid 1 stays for the whole scenario, because an exit skips it. RandomPid therefore has a
    // process to pick, and orphans have a parent to go to.
    Spawn(1, "init");
    for (int i = 0; i < 4; ++i) Spawn(NextPid(), "daemon" + std::to_string(i));
    for (int i = 0; i < 6; ++i) OpenSocket(RandomPid(), Pick(2) == 0);
  }

  std::shared_ptr<Machine> machine() const { return m_machine; }

  // One random change of the machine.
  std::string Step() {
    Machine& m = *m_machine;
    const uint32_t pid = RandomPid();
    // The reference stays valid while other processes are added, since std::map doesn't move its
    // elements. Once the exit case has erased pid, p must not be used.
    Process& p = m.processes[pid];
    std::string what;
    switch (Pick(10)) {
      case 0:
      case 1:
        what = "open";
        OpenSocket(pid, Pick(2) == 0);
        break;
      case 2:
        if (uint32_t fd = RandomSocketFd(p)) {
          what = "close";
          p.fds.erase(fd);
        }
        break;
      case 3:
        if (uint32_t fd = RandomSocketFd(p)) {
          // The descriptor number comes back at once for a socket of the
          // other protocol.
          what = "reuse across protocols";
          const bool tcp = m.sockets.at(p.fds[fd]).tcp;
          // The descriptor number stays the same while the inode and the protocol change, so an
          // owner remembered by pid and descriptor alone would belong to the wrong socket.
          p.fds[fd] = NewSocket(!tcp);
        } else if (!p.fds.empty()) {
          what = "pipe becomes socket";
          p.fds.begin()->second = NewSocket(Pick(2) == 0);
        }
        break;
      case 4: {
        // Fork: the child holds what the parent holds; the parent may hand a
        // socket over and put something else in its place.
        what = "fork";
        // One fork in four takes the lowest free pid, which can be below the parent's. The lowest
        // pid holding a socket counts as its owner, so such a child takes over the sockets it
        // shares with its parent.
        const uint32_t child = Pick(4) == 0 ? FreeLowPid() : NextPid();
        Process copy = p;
        // The child is a process of its own, so it gets its own directory inode instead of the
        // copied one.
        copy.dirInode = ++m_inode;
        copy.readable = true;
        copy.ppid = pid;
        m.processes[child] = copy;
        if (uint32_t fd = RandomSocketFd(m.processes[pid])) {
          what += Pick(2) ? " and hand over" : " and hand over, descriptor reused";
          // The last letter tells the two texts apart: "reused" ends in 'd' and "hand over" in
          // 'r'. In the first case the parent keeps the number as a pipe, in the second it loses
          // it; the child still holds the socket either way.
          if (what.back() == 'd') {
            m.processes[pid].fds[fd] = 0;
          } else {
            m.processes[pid].fds.erase(fd);
          }
        }
        break;
      }
      case 5:
        what = "exec";
        // An exec changes the name but keeps the pid and the directory inode, so neither of those
        // shows that a name read earlier is out of date.
        p.name = "exec" + std::to_string(++m_names);
        if (uint32_t fd = RandomSocketFd(p); fd != 0 && Pick(2)) p.fds.erase(fd);
        break;
      case 6:
        if (pid != 1) {
          what = "exit";
          m.processes.erase(pid);
          // Children of the process that exits pass to pid 1, as orphans do on Linux.
          for (auto& entry : m.processes) {
            if (entry.second.ppid == pid) entry.second.ppid = 1;
          }
          if (Pick(2)) {
            what += ", pid reused";
            // Spawn gives the pid a new directory inode, the mark by which the new process differs
            // from the one that just left.
            Spawn(pid, "reuse" + std::to_string(++m_names));
            OpenSocket(pid, Pick(2) == 0);
          }
        }
        break;
      case 7:
        what = "readable toggled";
        p.readable = !p.readable;
        break;
      case 8:
        if (uint32_t fd = RandomSocketFd(p)) {
          what = "socket swapped for a pipe in place";
          p.fds[fd] = 0;
          // Adds a pipe at the lowest free number and then drops the highest one, so the number of
          // descriptors stays as it was. With 0, 1 and a socket at 3, the socket becomes a pipe, 2
          // is added and 3 goes, which leaves 0, 1 and 2.
          p.fds[LowestFree(p)] = 0;
          p.fds.erase(p.fds.rbegin()->first);
        }
        break;
      default:
        // The limit holds for this case alone; forks can take the machine past 12 processes.
        if (m.processes.size() < 12) {
          what = "spawn";
          Spawn(NextPid(), "new" + std::to_string(++m_names));
          OpenSocket(m_lastPid, Pick(2) == 0);
        }
    }
    // Has to follow every change: a socket whose last descriptor went away must leave the model
    // before the next comparison looks up ports.
    m.CollectClosed();
    return what.empty() ? "nothing" : what + " in " + std::to_string(pid);
  }

  // Gives 0 to n - 1, both included. n must be at least 1, since 0 would wrap around to the
  // largest upper bound.
  uint32_t Pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(m_random); }

 private:
  void Spawn(uint32_t pid, const std::string& name) {
    Process p;
    p.dirInode = ++m_inode;
    p.name = name;
    p.fds[0] = 0;
    p.fds[1] = 0;
    m_machine->processes[pid] = p;
    m_lastPid = pid;
  }
  // Pids climb by 1 to 3 from 100, so the first one is 101, 102 or 103 and the gaps vary.
  uint32_t NextPid() { return m_nextPid += 1 + Pick(3); }
  uint32_t FreeLowPid() {
    for (uint32_t pid = 2;; ++pid) {
      if (!m_machine->processes.count(pid)) return pid;
    }
  }
  uint32_t RandomPid() {
    auto it = m_machine->processes.begin();
    std::advance(it, Pick(static_cast<uint32_t>(m_machine->processes.size())));
    return it->first;
  }
  // A new descriptor takes the lowest unused number, as POSIX requires of open and socket: with 0,
  // 1 and 3 in use it is 2.
  static uint32_t LowestFree(const Process& p) {
    uint32_t fd = 0;
    while (p.fds.count(fd)) ++fd;
    return fd;
  }
  // 0 means that no socket was found, which lets callers test the result directly in an if.
  uint32_t RandomSocketFd(const Process& p) {
    std::vector<uint32_t> fds;
    for (const auto& [fd, inode] : p.fds) {
      if (inode != 0) fds.push_back(fd);
    }
    return fds.empty() ? 0 : fds[Pick(static_cast<uint32_t>(fds.size()))];
  }
  uint64_t NewSocket(bool tcp) {
    // Inode and port come from the same counter, so neither repeats within a scenario: the first
    // socket is inode 1001 on port 10001, the second 1002 on 10002.
    const uint64_t inode = 1000 + ++m_sockets;
    m_machine->sockets[inode] = {tcp, static_cast<uint16_t>(10000 + m_sockets)};
    return inode;
  }
  void OpenSocket(uint32_t pid, bool tcp) {
    Process& p = m_machine->processes[pid];
    p.fds[LowestFree(p)] = NewSocket(tcp);
  }

  std::mt19937 m_random;
  std::shared_ptr<Machine> m_machine;
  uint64_t m_inode = 5000;
  uint32_t m_nextPid = 100;
  uint32_t m_lastPid = 0;
  uint64_t m_sockets = 0;
  int m_names = 0;
};

// The first row whose process differs from a fresh read, described; empty
// when every row agrees.
template <typename Table>
std::string FirstDifference(const Table& table, const Machine& machine) {
  // A row doesn't carry its inode, so the way back to the model is its local port, which is unique
  // across both protocols.
  std::map<std::string, uint64_t> byPort;
  for (const auto& [inode, socket] : machine.sockets) byPort[std::to_string(socket.port)] = inode;
  for (int32_t i = 0; i < table.m_nRows; ++i) {
    const CEndpointRow& row = table.m_pRows[i];
    auto socket = byPort.find(row.m_strLocalPort.GetString());
    if (socket == byPort.end())
      return std::string("row for a socket that isn't there: port ") + row.m_strLocalPort.GetString();
    // Owner and name are worked out from the machine as it is now, so the comparison must run
    // before the next Step. It goes by the rows, so a table without rows agrees with any machine.
    const std::string fresh = machine.Name(machine.Owner(socket->second));
    if (fresh != row.m_strProcess.GetString()) {
      return "socket " + std::to_string(socket->second) + " (" + row.m_strProtocol.GetString() + ", port " +
             row.m_strLocalPort.GetString() + "): shown \"" + row.m_strProcess.GetString() + "\", fresh read \"" +
             fresh + "\" (owner " + std::to_string(machine.Owner(socket->second)) + ")";
    }
  }
  return {};
}

// PORTLENS_DIFFERENTIAL_SEED=N runs that seed alone (to reproduce a failure);
// PORTLENS_DIFFERENTIAL_SEEDS=N runs seeds 1 to N (default 300).
std::string Describe(const Machine& machine) {
  // Each process takes a line of descriptor=inode pairs, with 0 for a pipe, such as "101 daemon0:
  // 0=0 1=0 2=1001".
  std::string text;
  for (const auto& [pid, process] : machine.processes) {
    text += "\n  " + std::to_string(pid) + " " + process.name + (process.readable ? "" : " (unreadable)") + ":";
    for (const auto& [fd, inode] : process.fds) text += " " + std::to_string(fd) + "=" + std::to_string(inode);
  }
  return text;
}

// An unset variable, text that isn't a number, zero and negative numbers all give the default.
uint32_t SeedFromEnvironment(const char* name, uint32_t otherwise) {
  const char* text = std::getenv(name);
  return text != nullptr && std::atoi(text) > 0 ? static_cast<uint32_t>(std::atoi(text)) : otherwise;
}

TEST(OwnerDifferential, EveryRowMatchesAFreshRead) {
  const uint32_t only = SeedFromEnvironment("PORTLENS_DIFFERENTIAL_SEED", 0);
  const uint32_t first = only != 0 ? only : 1;
  const uint32_t last = only != 0 ? only : SeedFromEnvironment("PORTLENS_DIFFERENTIAL_SEEDS", 300);
  for (uint32_t seed = first; seed <= last; ++seed) {
    platform::seams::ResetAll();
    Scenario scenario(seed);
    // Even seeds offer all descriptors in one pass and odd seeds refuse it, so a range of seeds
    // covers both ways of finding owners. The choice hangs on the seed itself, so running one seed
    // alone repeats it.
    scenario.machine()->onePass = seed % 2 == 0;
    platform::seams::SetKernelReader(scenario.machine());
    // Both tables live through all 40 ticks of a seed, so anything they keep from one refresh
    // meets a changed machine at the next.
    CTCPTable tcp;
    CUDPClass udp;
    std::vector<std::string> log;
    for (int tick = 0; tick < 40; ++tick) {
      tcp.Refresh();
      std::string diff = FirstDifference(tcp, *scenario.machine());
      tcp.ReleaseRows();
      // Changes between the two tables of a tick.
      for (uint32_t n = scenario.Pick(3); n > 0; --n)
        log.push_back("tick " + std::to_string(tick) + " between: " + scenario.Step());
      if (diff.empty()) {
        udp.Refresh();
        diff = FirstDifference(udp, *scenario.machine());
        udp.ReleaseRows();
      }
      if (!diff.empty()) {
        std::string history;
        for (size_t k = log.size() > 8 ? log.size() - 8 : 0; k < log.size(); ++k) history += "\n  " + log[k];
        // FAIL returns from the test, so the reset at the end of the loop wouldn't run. The
        // scenario still holds the machine, which the message goes on to describe.
        platform::seams::ResetAll();
        FAIL() << "seed " << seed << ", tick " << tick << ": " << diff << "\nlast changes:" << history
               << "\nmachine:" << Describe(*scenario.machine());
      }
      for (uint32_t n = 1 + scenario.Pick(3); n > 0; --n)
        log.push_back("tick " + std::to_string(tick) + ": " + scenario.Step());
    }
    platform::seams::ResetAll();
  }
}

// The snapshot command has both tables before it names any owner, and names
// each owner once: with changes between its two table requests, every row
// shows the name a fresh read after both gives of the owner its table found.
TEST(OwnerDifferential, ReportNamesEachOwnerOnceAfterBothTables) {
  const uint32_t only = SeedFromEnvironment("PORTLENS_DIFFERENTIAL_SEED", 0);
  const uint32_t first = only != 0 ? only : 1;
  const uint32_t last = only != 0 ? only : SeedFromEnvironment("PORTLENS_DIFFERENTIAL_SEEDS", 300) / 3;
  for (uint32_t seed = first; seed <= last; ++seed) {
    platform::seams::ResetAll();
    Scenario scenario(seed);
    Machine& machine = *scenario.machine();
    machine.onePass = seed % 2 == 0;
    platform::seams::SetKernelReader(scenario.machine());
    std::vector<std::string> log;
    for (int run = 0; run < 15; ++run) {
      // TCP port -> owner as the TCP table was had.
      std::map<std::string, uint32_t> tcpOwners;
      bool between = false;
      machine.beforeDump = [&](int protocol) {
        // A dump is requested per address family, so the flag lets only the first UDP dump of a
        // run change the machine. TCP dumps pass through untouched.
        if (protocol != IPPROTO_UDP || between) return;
        between = true;
        // Owners are noted before the changes below, because the TCP rows were found on the
        // machine as it stood until now.
        for (const auto& [inode, socket] : machine.sockets) {
          if (socket.tcp) tcpOwners[std::to_string(socket.port)] = machine.Owner(inode);
        }
        for (uint32_t n = scenario.Pick(3); n > 0; --n)
          log.push_back("run " + std::to_string(run) + " between: " + scenario.Step());
      };
      // Cleared for each run, so that the counts checked below belong to a single report.
      machine.exeReads.clear();
      std::ostringstream out;
      EXPECT_TRUE(WriteSnapshotReport(out));
      // The callback refers to locals of this run and must not outlive them.
      machine.beforeDump = nullptr;

      // Built after the report, when the machine is as the UDP dump found it: the changes ran
      // before that dump collected its sockets.
      std::map<std::string, uint64_t> udpByPort;
      for (const auto& [inode, socket] : machine.sockets) {
        if (!socket.tcp) udpByPort[std::to_string(socket.port)] = inode;
      }
      std::string diff;
      std::istringstream lines(out.str());
      std::string line;
      std::getline(lines, line);  // the heading
      while (diff.empty() && std::getline(lines, line)) {
        std::vector<std::string> cells;
        std::istringstream fields(line);
        for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
        if (cells.size() != 7) {
          diff = "malformed row: " + line;
          break;
        }
        const bool tcp = cells[1] == "TCP";
        auto tcpOwner = tcpOwners.find(cells[3]);
        auto udpSocket = udpByPort.find(cells[3]);
        if (tcp ? tcpOwner == tcpOwners.end() : udpSocket == udpByPort.end()) {
          diff = "row for a socket that wasn't there: " + line;
          break;
        }
        // The TCP owner is the pid noted before the changes, the UDP owner is looked up now, and
        // both get the name they have now. If pid 101 held a TCP socket and exited in between, its
        // row must say "Unknown".
        const uint32_t owner = tcp ? tcpOwner->second : machine.Owner(udpSocket->second);
        if (cells[0] != machine.Name(owner)) {
          diff = "\"" + line + "\": owner " + std::to_string(owner) + " is \"" + machine.Name(owner) + "\" now";
        }
      }
      // Reading a process's executable link twice in one report means that its name was looked up
      // more than once.
      for (const auto& [pid, reads] : machine.exeReads) {
        if (diff.empty() && reads > 1)
          diff = "pid " + std::to_string(pid) + " read " + std::to_string(reads) + " times";
      }
      if (!diff.empty()) {
        std::string history;
        for (size_t k = log.size() > 8 ? log.size() - 8 : 0; k < log.size(); ++k) history += "\n  " + log[k];
        platform::seams::ResetAll();
        FAIL() << "seed " << seed << ", run " << run << ": " << diff << "\nlast changes:" << history
               << "\nmachine:" << Describe(machine);
      }
      for (uint32_t n = 1 + scenario.Pick(3); n > 0; --n)
        log.push_back("run " + std::to_string(run) + ": " + scenario.Step());
    }
    platform::seams::ResetAll();
  }
}

}  // namespace
