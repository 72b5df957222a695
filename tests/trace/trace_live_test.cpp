// portlens-snapshot --trace on the live machine: a client and a server of
// their own names make loopback connections, and the trace must name each
// connect by the client, each accept by the server, and each close with the
// bytes sent. Also its refusal without privilege, its end on SIGINT and on
// a closed output, and that it leaves nothing loaded behind.
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/types/connection_trace.h"
#include "program_run.h"

namespace {

using tool_test::ProgramResult;
using tool_test::RunningProgram;
using tool_test::RunProgram;

// Bounds on how long a step may take before the test gives up: never
// what it checks.
constexpr int kStartBound = 60000;
constexpr int kRunBound = 300000;

bool MayTrace() {
  std::string error;
  return platform::OpenConnectionTrace({}, &error) != nullptr;
}

std::string TempPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/" + name + "." + std::to_string(getpid());
}

// The port the server wrote once listening.
uint16_t WaitForPort(RunningProgram& server, const std::string& file) {
  for (int tries = 0; tries < kStartBound / 10 && server.Started(); ++tries) {
    std::ifstream in(file);
    unsigned port = 0;
    if (in >> port && port != 0) return static_cast<uint16_t>(port);
    usleep(10000);
  }
  return 0;
}

std::vector<nlohmann::json> Events(const std::string& out) {
  std::vector<nlohmann::json> events;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) events.push_back(nlohmann::json::parse(line));
  }
  return events;
}

// The BPF programs a process holds, by id, from its descriptors' fdinfo.
std::set<long> ProgramIds(pid_t pid) {
  std::set<long> ids;
  const std::string dir = "/proc/" + std::to_string(pid) + "/fdinfo";
  DIR* entries = opendir(dir.c_str());
  if (entries == nullptr) return ids;
  while (dirent* entry = readdir(entries)) {
    std::ifstream info(dir + "/" + entry->d_name);
    for (std::string line; std::getline(info, line);) {
      if (line.rfind("prog_id:", 0) == 0) ids.insert(std::atol(line.c_str() + 8));
    }
  }
  closedir(entries);
  return ids;
}

// The kernel frees a program some time after its last reference goes (after
// an RCU grace period): waits for that, within the bound.
bool ProgramReleased(long id) {
  for (int tries = 0; tries < kRunBound / 10; ++tries) {
    if (RunProgram("/usr/sbin/bpftool", {"prog", "show", "id", std::to_string(id)}).exitCode != 0) return true;
    usleep(10000);
  }
  return false;
}

// The entries of the command's map of open connections that name pid as
// their owner, through bpftool (the map is the one named "connections").
size_t ConnectionsOwnedBy(pid_t command, pid_t pid) {
  std::set<long> maps;
  const std::string dir = "/proc/" + std::to_string(command) + "/fdinfo";
  DIR* entries = opendir(dir.c_str());
  if (entries == nullptr) return 0;
  while (dirent* entry = readdir(entries)) {
    std::ifstream info(dir + "/" + entry->d_name);
    for (std::string line; std::getline(info, line);) {
      if (line.rfind("map_id:", 0) == 0) maps.insert(std::atol(line.c_str() + 7));
    }
  }
  closedir(entries);
  size_t owned = 0;
  for (long id : maps) {
    const ProgramResult shown = RunProgram("/usr/sbin/bpftool", {"map", "show", "id", std::to_string(id), "-j"});
    if (shown.exitCode != 0 || nlohmann::json::parse(shown.out).value("name", "") != "connections") continue;
    const ProgramResult dump = RunProgram("/usr/sbin/bpftool", {"map", "dump", "id", std::to_string(id), "-j"});
    EXPECT_EQ(dump.exitCode, 0) << dump.err;
    for (const nlohmann::json& element : nlohmann::json::parse(dump.out)) {
      if (element["formatted"]["value"]["tgid"] == pid) ++owned;
    }
  }
  return owned;
}

size_t DescriptorCount() {
  size_t count = 0;
  DIR* entries = opendir("/proc/self/fd");
  while (entries != nullptr && readdir(entries) != nullptr) ++count;
  if (entries != nullptr) closedir(entries);
  return count;
}

TEST(TraceLive, NamesEveryConnectAcceptAndClose) {
  if (!MayTrace()) GTEST_SKIP() << "needs root, or CAP_BPF and CAP_PERFMON, and a kernel with BTF";
  constexpr long kConnections = 1000;
  const std::string portFile = TempPath("portlens-trace-port");
  RunningProgram server(PORTLENS_TRACE_SERVER, {portFile, std::to_string(kConnections + 1)});
  const uint16_t port = WaitForPort(server, portFile);
  std::remove(portFile.c_str());
  ASSERT_NE(port, 0);
  RunningProgram trace(PORTLENS_SNAPSHOT_PROGRAM, {"--trace", "--format", "ndjson", "--port", std::to_string(port)});
  ASSERT_NE(trace.ReadUntil("\"event\":\"start\"", 0, kStartBound), std::string::npos) << trace.Out();

  const ProgramResult client = RunProgram(PORTLENS_TRACE_CLIENT, {std::to_string(port), std::to_string(kConnections)});
  ASSERT_EQ(client.exitCode, 0) << client.err;
  // One more connection last, whose close on the server's side tells that
  // the trace has come to the end.
  ASSERT_EQ(RunProgram(PORTLENS_TRACE_CLIENT, {std::to_string(port), "1", "5000"}).exitCode, 0);
  ASSERT_NE(trace.ReadUntil("\"bytes_received\":5000}", 0, kRunBound), std::string::npos);
  trace.Signal(SIGINT);
  EXPECT_EQ(trace.Wait(kRunBound), 0);
  EXPECT_EQ(server.Wait(kRunBound), 0);

  // The client's connections by family and local port, IPv4 and IPv6 in
  // turn, with the bytes each sent. Loopback reuses a local port whose
  // connection lingers in TIME_WAIT, so one may serve several connections.
  using Connection = std::pair<int, int>;
  std::map<Connection, std::multiset<uint64_t>> sent;
  size_t made = 0;
  std::istringstream lines(client.out);
  for (uint64_t local = 0, bytes = 0; lines >> local >> bytes; ++made) {
    sent[{made % 2 == 1 ? 6 : 4, static_cast<int>(local)}].insert(bytes);
  }
  ASSERT_EQ(made, static_cast<size_t>(kConnections));
  std::map<Connection, size_t> connected, accepted, closed;
  std::set<int> families;
  for (const nlohmann::json& event : Events(trace.Out())) {
    const nlohmann::json& endpoint = event["endpoint"];
    if (endpoint.is_null()) continue;
    const std::string kind = event["event"];
    const std::string process = endpoint["process"];
    const int local = endpoint["local_port"];
    const int remote = endpoint["remote_port"];
    const int family = endpoint["family"];
    if (kind == "connect" && process == "portlens-trace-client" && remote == port) {
      ++connected[{family, local}];
      families.insert(family);
    }
    if (kind == "accept" && process == "portlens-trace-server" && local == port) ++accepted[{family, remote}];
    const auto bytes = sent.find({family, local});
    if (kind == "close" && process == "portlens-trace-client" && bytes != sent.end() &&
        event["bytes_sent"].is_number() && bytes->second.count(event["bytes_sent"].get<uint64_t>()) &&
        event["duration_ms"].is_number()) {
      ++closed[{family, local}];
    }
  }
  // The connections seen: of each local port, at most as many as it served.
  const auto found = [&sent](const std::map<Connection, size_t>& seen) {
    size_t n = 0;
    for (const auto& [connection, bytes] : sent) {
      const auto it = seen.find(connection);
      if (it != seen.end()) n += std::min(it->second, bytes.size());
    }
    return n;
  };
  const size_t least = kConnections * 99 / 100;
  EXPECT_GE(found(connected), least);
  EXPECT_GE(found(accepted), least);
  EXPECT_GE(found(closed), least);
  EXPECT_EQ(families, (std::set<int>{4, 6}));
}

TEST(TraceLive, AConnectionResetBeforeItsAcceptLeavesNoEntryBehind) {
  if (!MayTrace()) GTEST_SKIP() << "needs root, or CAP_BPF and CAP_PERFMON, and a kernel with BTF";
  constexpr int kConnections = 20;
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(listen(listener, kConnections), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  const std::string port = std::to_string(ntohs(address.sin_port));
  RunningProgram trace(PORTLENS_SNAPSHOT_PROGRAM, {"--trace", "--format", "ndjson", "--port", port});
  ASSERT_NE(trace.ReadUntil("\"event\":\"start\"", 0, kStartBound), std::string::npos) << trace.Out();

  // Each client resets its connection while it waits in the queue: both
  // ends close before the accept.
  size_t at = 0;
  for (int i = 0; i < kConnections; ++i) {
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const linger reset = {1, 0};
    setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(client);
    for (int side = 0; side < 2; ++side) {
      at = trace.ReadUntil("\"event\":\"close\"", at, kRunBound);
      ASSERT_NE(at, std::string::npos) << trace.Out();
    }
  }
  std::vector<int> accepted;
  for (int fd; (fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) accepted.push_back(fd);
  ASSERT_EQ(accepted.size(), static_cast<size_t>(kConnections));
  for (int i = 0; i < kConnections; ++i) {
    at = trace.ReadUntil("\"event\":\"accept\"", at, kRunBound);
    ASSERT_NE(at, std::string::npos) << trace.Out();
  }
  EXPECT_EQ(ConnectionsOwnedBy(trace.Pid(), getpid()), 0u);
  for (int fd : accepted) close(fd);
  close(listener);
  trace.Signal(SIGINT);
  EXPECT_EQ(trace.Wait(kRunBound), 0);
}

TEST(TraceLive, RefusesAnOrdinaryUserInOneLine) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  const ProgramResult run = RunProgram("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups",
                                                            "--inh-caps=-all", PORTLENS_SNAPSHOT_PROGRAM, "--trace"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "portlens-snapshot: --trace needs root, or CAP_BPF and CAP_PERFMON, to load its BPF program\n");
}

TEST(TraceLive, EndsOnSigintAndOnAClosedOutputLeavingNothingLoaded) {
  if (!MayTrace()) GTEST_SKIP() << "needs root, or CAP_BPF and CAP_PERFMON, and a kernel with BTF";
  for (const bool closeOutput : {false, true}) {
    SCOPED_TRACE(closeOutput ? "closed output" : "SIGINT");
    RunningProgram trace(PORTLENS_SNAPSHOT_PROGRAM, {"--trace"});
    ASSERT_NE(trace.ReadUntil("Bytes Received\n", 0, kStartBound), std::string::npos) << trace.Out();
    const std::set<long> programs = ProgramIds(trace.Pid());
    EXPECT_FALSE(programs.empty());
    if (closeOutput) {
      trace.CloseOutput();
    } else {
      trace.Signal(SIGINT);
    }
    EXPECT_EQ(trace.Wait(kRunBound), 0);
    for (long id : programs) EXPECT_TRUE(ProgramReleased(id)) << "program " << id;
  }
}

TEST(TraceLive, ASessionInProcessGivesBackEveryDescriptor) {
  if (!MayTrace()) GTEST_SKIP() << "needs root, or CAP_BPF and CAP_PERFMON, and a kernel with BTF";
  const size_t before = DescriptorCount();
  std::set<long> programs;
  {
    std::string error;
    const std::unique_ptr<platform::ConnectionTrace> trace = platform::OpenConnectionTrace({}, &error);
    ASSERT_NE(trace, nullptr) << error;
    programs = ProgramIds(getpid());
    EXPECT_GT(DescriptorCount(), before);
    EXPECT_TRUE(trace->Drain([](const platform::TraceEvent&) {}));
  }
  EXPECT_EQ(DescriptorCount(), before);
  ASSERT_FALSE(programs.empty());
  for (long id : programs) EXPECT_TRUE(ProgramReleased(id)) << "program " << id;
}

}  // namespace
