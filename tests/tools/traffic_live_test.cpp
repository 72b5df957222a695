// The real portlens-snapshot's traffic and identity figures on the live
// machine, against what this test knows: bytes it moved over loopback, a
// sender it paces, cgroups it moves its listeners into, and the filters of
// --by process on sockets it holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "live_sockets.h"
#include "program_run.h"

// Named, so that a unity build keeps its helpers apart from the other live
// test's.
namespace traffic_live {
namespace {

using nlohmann::json;
using tool_test::ProgramResult;
using tool_test::RunProgram;

// The path is a macro that has to be defined when this is compiled.
const std::string kProgram = PORTLENS_SNAPSHOT_PROGRAM;

// Repeats write because a socket may take fewer bytes than offered. For 1000000 bytes taken in
// full chunks that is 61 writes of 16384 and one of 576. An error of any kind ends it with false.
bool SendAll(int fd, size_t bytes) {
  char buffer[16384];
  std::memset(buffer, 'x', sizeof buffer);
  while (bytes > 0) {
    const ssize_t n = write(fd, buffer, std::min(bytes, sizeof buffer));
    if (n <= 0) return false;
    bytes -= static_cast<size_t>(n);
  }
  return true;
}

// Never asks for more than is still owed, so bytes of a later message stay in the socket for the
// next call. False also means that the peer closed before all the bytes came.
bool ReadAll(int fd, size_t bytes) {
  char buffer[16384];
  while (bytes > 0) {
    const ssize_t n = read(fd, buffer, std::min(bytes, sizeof buffer));
    if (n <= 0) return false;
    bytes -= static_cast<size_t>(n);
  }
  return true;
}

// The result points into `endpoints`, which has to outlive it; null when no endpoint has the
// inode. The inode tells the two ends of one connection apart even though the same process owns
// both.
const json* ByInode(const json& endpoints, uint64_t inode) {
  for (const json& e : endpoints) {
    if (e["inode"] == inode) return &e;
  }
  return nullptr;
}

TEST(TrafficLiveTest, BothEndsOfAKnownTransferShowItsBytes) {
  const int listener = tool_test::Listen("127.0.0.1", false);
  ASSERT_GE(listener, 0);
  const int client = tool_test::ConnectTcp("127.0.0.1", tool_test::PortOf(listener));
  const int server = accept(listener, nullptr, nullptr);
  const int udp = tool_test::BindUdp("127.0.0.1");
  ASSERT_GE(client, 0);
  ASSERT_GE(server, 0);
  ASSERT_GE(udp, 0);
  // Each side's data is acknowledged by the other's next data; the last
  // byte's acknowledgement may still be on its way, hence the margin.
  const size_t up = 1000000;
  const size_t down = 300000;
  ASSERT_TRUE(SendAll(client, up));
  ASSERT_TRUE(ReadAll(server, up));
  ASSERT_TRUE(SendAll(server, down));
  ASSERT_TRUE(ReadAll(client, down));
  // This byte carries the client's acknowledgement of the 300000 bytes to the server, so the
  // server's figures are settled before the program reads them.
  ASSERT_TRUE(SendAll(client, 1));
  ASSERT_TRUE(ReadAll(server, 1));

  // The sockets stay open until the end of the test, because the program can only find them while
  // this process holds them.
  const ProgramResult run = RunProgram(kProgram, {"--format", "json", "--pid", std::to_string(getpid())});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const json endpoints = json::parse(run.out)["endpoints"];
  // The two ends mirror each other: what one sent the other received. The extra 1 is the last byte
  // from the client.
  const struct {
    int fd;
    const char* name;
    size_t sent;
    size_t received;
  } ends[] = {{client, "client", up + 1, down}, {server, "server", down, up + 1}};
  for (const auto& end : ends) {
    SCOPED_TRACE(end.name);
    const json* e = ByInode(endpoints, tool_test::InodeOf(end.fd));
    ASSERT_NE(e, nullptr) << run.out;
    // Checked first because get<double>() throws on a null, which would hide the record that the
    // message prints.
    ASSERT_TRUE((*e)["bytes_sent"].is_number()) << *e;
    ASSERT_TRUE((*e)["bytes_received"].is_number()) << *e;
    EXPECT_NEAR((*e)["bytes_sent"].get<double>(), static_cast<double>(end.sent), 300) << *e;
    EXPECT_NEAR((*e)["bytes_received"].get<double>(), static_cast<double>(end.received), 300) << *e;
    // At most 64 KiB a segment on loopback, so at least this many.
    EXPECT_GE((*e)["packets_sent"].get<uint64_t>(), end.sent / 65536) << *e;
    // By integer division the bounds are 15 packets for 1000001 bytes and 4 for 300000.
    EXPECT_GE((*e)["packets_received"].get<uint64_t>(), end.received / 65536) << *e;
  }
  const json* u = ByInode(endpoints, tool_test::InodeOf(udp));
  ASSERT_NE(u, nullptr);
  // The fields have to be there with a null value: indexing a const json object doesn't add a
  // missing key.
  for (const char* field : {"bytes_sent", "bytes_received", "packets_sent", "packets_received"}) {
    EXPECT_TRUE((*u)[field].is_null()) << field;
  }
  // The plain table doesn't carry them, and --wide does.
  const ProgramResult wide = RunProgram(kProgram, {"--wide", "--pid", std::to_string(getpid())});
  ASSERT_EQ(wide.exitCode, 0) << wide.err;
  EXPECT_NE(wide.out.find("\tBytes Sent\t"), std::string::npos) << wide.out;
  for (int fd : {listener, client, server, udp}) close(fd);
}

// The monotonic clock doesn't jump when the wall time is set, so differences between two calls
// give the time gone by. A single value means nothing by itself.
double Seconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Commands of the helper processes here. "pace <fd> <bytes per second>
// <ms>" writes at that rate, paced by the bytes sent so far against the
// time gone by, and answers when done.
std::string TrafficCommand(const std::string& command) {
  // Numbers that the command leaves out stay 0, so "listen" needs no arguments and "connect" uses
  // only `a`.
  std::istringstream words(command);
  std::string verb;
  long a = 0;
  long b = 0;
  long c = 0;
  words >> verb >> a >> b >> c;
  // The answer is "<fd> <port>". The descriptor belongs to the helper process: the test can hand
  // it back in a "pace" command but can't use it itself.
  auto answer = [](int socket) { return std::to_string(socket) + " " + std::to_string(tool_test::PortOf(socket)); };
  if (verb == "listen") return answer(tool_test::Listen("127.0.0.1", false));
  if (verb == "udp") return answer(tool_test::BindUdp("127.0.0.1"));
  if (verb == "connect") return answer(tool_test::ConnectTcp("127.0.0.1", static_cast<uint16_t>(a)));
  if (verb == "pace") {
    // 200000 bytes per second for 5000 ms make 1000000 bytes.
    const double total = static_cast<double>(b) * static_cast<double>(c) / 1000;
    const double start = Seconds();
    char buffer[4096];
    std::memset(buffer, 'p', sizeof buffer);
    double sent = 0;
    while (sent < total) {
      // What is due counts from the start, not from the last write, so a delay is made up by
      // writes without a sleep between them. After 0.25 s at 200000 bytes per second, 50000 bytes
      // are due. The cap at `total` keeps the last write from going over.
      const double due = std::min(total, static_cast<double>(b) * (Seconds() - start));
      if (sent >= due) {
        usleep(1000);
        continue;
      }
      // Rounding up makes this at least 1, since `sent` is below `due` here. A count of 0 could
      // make write return 0, which would be taken for a failure.
      const size_t owed = static_cast<size_t>(std::ceil(due - sent));
      const ssize_t n = write(static_cast<int>(a), buffer, std::min(sizeof buffer, owed));
      if (n <= 0) return "failed";
      sent += static_cast<double>(n);
    }
    return std::to_string(static_cast<long>(sent));
  }
  return "unknown";
}

// The json documents of a --count run.
std::vector<json> Documents(const std::string& text) {
  // Relies on indented output, where only the brace that closes a whole document stands at the
  // start of a line. The 3 takes in the newline, the brace and the newline after it, so the next
  // search begins at the next document. Text after the last such brace is dropped.
  std::vector<json> documents;
  size_t from = 0;
  for (size_t end; (end = text.find("\n}\n", from)) != std::string::npos; from = end + 3) {
    documents.push_back(json::parse(text.substr(from, end + 3 - from)));
  }
  return documents;
}

// Points into `document`, which has to outlive the result; null when the process has no record.
const json* RecordOf(const json& document, pid_t pid) {
  for (const json& r : document["processes"]) {
    if (r["pid"] == pid) return &r;
  }
  return nullptr;
}

TEST(TrafficLiveTest, APacedSenderShowsItsRate) {
  const int listener = tool_test::Listen("127.0.0.1", false);
  ASSERT_GE(listener, 0);
  const uint16_t port = tool_test::PortOf(listener);
  tool_test::Helper sender(TrafficCommand);
  const auto client = tool_test::FdAndPort(sender.Ask("connect " + std::to_string(port)));
  // Checked before accept, which would otherwise wait for a connection that never comes.
  ASSERT_GE(client.first, 0);
  // The kernel completes a connect against the listener's queue, so the helper could answer before
  // this accept was called.
  const int server = accept(listener, nullptr, nullptr);
  ASSERT_GE(server, 0);

  const long rate = 200000;
  const long ms = 5000;  // longer than the three snapshots take
  // Atomic because the drain thread adds to it while the main thread polls it.
  std::atomic<long> received{0};
  std::thread drain([&] {
    char buffer[65536];
    // The count is tested before read: the sender keeps its socket open after the last byte, so
    // one more read would block and the join below would never return.
    for (ssize_t n; received < rate * ms / 1000 && (n = read(server, buffer, sizeof buffer)) > 0;) received += n;
  });
  std::string paced;
  // Ask returns only when the helper has finished pacing, so it needs a thread of its own while
  // the program runs. `paced` is read after the join, so it needs no lock.
  std::thread pacer([&] {
    paced = sender.Ask("pace " + std::to_string(client.first) + " " + std::to_string(rate) + " " + std::to_string(ms));
  });
  // The command starts once the bytes flow.
  while (received < rate / 10) usleep(1000);
  // Two intervals of one second fit well within the five seconds of traffic. The port is the
  // listener's, and the filter matches it at either end of a connection, which brings in the
  // sender's socket too.
  const ProgramResult run = RunProgram(kProgram, {"--count", "3", "--interval", "1", "--by", "process", "--format",
                                                  "json", "--port", std::to_string(port)});
  // Both joins come before the assertions: a failed ASSERT returns from the test, and destroying a
  // thread that hasn't been joined ends the whole process.
  pacer.join();
  drain.join();
  close(server);
  close(listener);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(paced, std::to_string(rate * ms / 1000));
  const std::vector<json> documents = Documents(run.out);
  ASSERT_EQ(documents.size(), 3u) << run.out;
  // A rate needs an earlier snapshot to compare with, so in the first one the key is absent, not
  // null or 0.
  EXPECT_EQ(RecordOf(documents[0], sender.Pid())->contains("send_rate"), false);
  for (size_t i = 1; i < documents.size(); ++i) {
    SCOPED_TRACE("snapshot " + std::to_string(i));
    const json* sending = RecordOf(documents[i], sender.Pid());
    const json* receiving = RecordOf(documents[i], getpid());
    ASSERT_NE(sending, nullptr) << documents[i];
    ASSERT_NE(receiving, nullptr) << documents[i];
    // The margin allows 160000 to 240000 bytes per second.
    EXPECT_NEAR((*sending)["send_rate"].get<double>(), rate, rate * 0.2) << *sending;
    EXPECT_NEAR((*receiving)["receive_rate"].get<double>(), rate, rate * 0.2) << *receiving;
    EXPECT_EQ((*sending)["endpoints"], 1);
    EXPECT_EQ((*receiving)["endpoints"], 2);  // the listener and the accepted end
    EXPECT_EQ((*receiving)["listening"], 1);
  }
}

// Where the cgroup2 hierarchy is mounted; empty when it isn't.
std::string UnifiedMount() {
  std::ifstream mounts("/proc/self/mounts");
  // Only the first three fields matter. getline takes the rest of the line, so that the next round
  // starts at a new mount.
  std::string device, dir, type, rest;
  while (mounts >> device >> dir >> type && std::getline(mounts, rest)) {
    if (type == "cgroup2") return dir;
  }
  return "";
}

// The cgroup2 entry is the one with id 0 and no controllers: "0::/user.slice" gives "/user.slice".
// Empty when there is no such line.
std::string OwnUnifiedCgroup() {
  std::ifstream file("/proc/self/cgroup");
  for (std::string line; std::getline(file, line);) {
    if (line.rfind("0::", 0) == 0) return line.substr(3);
  }
  return "";
}

// Uses a single write, so that a pid reaches cgroup.procs whole, and counts a short write as a
// failure. Without O_CREAT a missing file fails too.
bool WriteText(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  const bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (fd >= 0) close(fd);
  return ok;
}

// A cgroup made for the test; on the way out its processes go back to
// `home` and it is removed.
class TestCgroup {
 public:
  // A directory that already exists makes mkdir fail and leaves `m_made` false, so the destructor
  // won't empty or remove a cgroup that this object didn't make.
  TestCgroup(std::string dir, std::string home) : m_dir(std::move(dir)), m_home(std::move(home)) {
    m_made = mkdir(m_dir.c_str(), 0755) == 0;
  }
  // The processes have to leave first, because the kernel refuses to remove a cgroup that still
  // has some.
  ~TestCgroup() {
    if (!m_made) return;
    std::ifstream procs(m_dir + "/cgroup.procs");
    for (std::string pid; procs >> pid;) WriteText(m_home + "/cgroup.procs", pid);
    EXPECT_EQ(rmdir(m_dir.c_str()), 0) << m_dir << ": " << std::strerror(errno);
  }
  // A copy would empty and remove the same directory a second time.
  TestCgroup(const TestCgroup&) = delete;
  TestCgroup& operator=(const TestCgroup&) = delete;

  bool Made() const { return m_made; }
  bool Take(pid_t pid) const { return WriteText(m_dir + "/cgroup.procs", std::to_string(pid)); }

 private:
  std::string m_dir;
  std::string m_home;
  bool m_made = false;
};

TEST(TrafficLiveTest, ListenersInAServiceAndAContainerShowTheirUnitAndContainer) {
  if (geteuid() != 0) GTEST_SKIP() << "moving a process between cgroups needs root";
  const std::string mount = UnifiedMount();
  const std::string home = OwnUnifiedCgroup();
  if (mount.empty() || home.empty()) GTEST_SKIP() << "no cgroup2 hierarchy here";
  // A home of "/" adds nothing, which avoids a double slash in the path. A home of "/a" gives the
  // mount followed by "/a".
  const std::string homeDir = mount + (home == "/" ? "" : home);
  const std::string tag = "portlens-traffic-" + std::to_string(getpid());
  // 4 + 56 + 4 = 64 hex digits, the length of a full container id. The ends differ from the
  // middle, so a shortened id can't pass for it.
  const std::string id = "feed" + std::string(56, '1') + "beef";
  const struct {
    std::string name;
    std::optional<std::string> unit;
    std::optional<std::string> container;
  } cases[] = {
      {tag + ".service", tag + ".service", std::nullopt},
      {"docker-" + id + ".scope", "docker-" + id + ".scope", id},
      {tag + "-plain", std::nullopt, std::nullopt},  // neither
  };
  // The cgroups go after the helpers in them.
  std::vector<std::unique_ptr<TestCgroup>> cgroups;
  // Locals are destroyed in reverse order, so being declared after `cgroups` makes the helpers go
  // first even when an assertion or a skip leaves the test early.
  std::vector<std::unique_ptr<tool_test::Helper>> helpers;
  std::vector<uint16_t> ports;
  for (const auto& c : cases) {
    cgroups.push_back(std::make_unique<TestCgroup>(mount + "/" + c.name, homeDir));
    if (!cgroups.back()->Made()) {
      // Reads errno as the constructor's mkdir left it, so no call that may change it belongs in
      // between.
      if (errno == EACCES || errno == EPERM || errno == EROFS) GTEST_SKIP() << "no write access to " << mount;
      FAIL() << "mkdir " << c.name << ": " << std::strerror(errno);
    }
    helpers.push_back(std::make_unique<tool_test::Helper>(TrafficCommand));
    ports.push_back(tool_test::FdAndPort(helpers.back()->Ask("listen")).second);
    ASSERT_GT(ports.back(), 0);
    // The helper moves after it has opened its listener, so the report has to show the cgroup the
    // process is in now, not the one where the socket was made.
    ASSERT_TRUE(cgroups.back()->Take(helpers.back()->Pid())) << std::strerror(errno);
  }
  // Without --pid this lists the listeners of other processes as well, so each helper's is picked
  // out below by port and protocol.
  const ProgramResult run = RunProgram(kProgram, {"--format", "ndjson", "--listening"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<json> endpoints;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) endpoints.push_back(json::parse(line));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const json* found = nullptr;
    for (const json& e : endpoints) {
      if (e["local_port"] == ports[i] && e["protocol"] == "tcp") found = &e;
    }
    ASSERT_NE(found, nullptr) << run.out;
    EXPECT_EQ((*found)["pid"], helpers[i]->Pid());
    // The cgroups sit directly under the mount, so the path is a slash and the name.
    EXPECT_EQ((*found)["cgroup"], "/" + cases[i].name);
    EXPECT_EQ((*found)["unit"], cases[i].unit ? json(*cases[i].unit) : json(nullptr));
    EXPECT_EQ((*found)["container"], cases[i].container ? json(*cases[i].container) : json(nullptr));

    const ProgramResult byProcess =
        RunProgram(kProgram, {"--by", "process", "--format", "json", "--pid", std::to_string(helpers[i]->Pid())});
    ASSERT_EQ(byProcess.exitCode, 0) << byProcess.err;
    const json records = json::parse(byProcess.out)["processes"];
    // The pid filter has to leave exactly one record, and grouping must keep the same unit and
    // container as the endpoint.
    ASSERT_EQ(records.size(), 1u) << byProcess.out;
    EXPECT_EQ(records[0]["unit"], (*found)["unit"]);
    EXPECT_EQ(records[0]["container"], (*found)["container"]);
  }
  helpers.clear();
}

TEST(TrafficLiveTest, ByProcessAppliesEveryFilterBeforeGrouping) {
  tool_test::Helper a(TrafficCommand);
  tool_test::Helper b(TrafficCommand);
  const uint16_t listenA = tool_test::FdAndPort(a.Ask("listen")).second;
  const uint16_t udpA = tool_test::FdAndPort(a.Ask("udp")).second;
  const uint16_t listenB = tool_test::FdAndPort(b.Ask("listen")).second;
  // A never accepts this connection, so its end has no descriptor in A and doesn't count there. A
  // holds a TCP listener and a UDP socket, both counted as listening; B holds a listener and this
  // connected socket.
  const auto connected = tool_test::FdAndPort(b.Ask("connect " + std::to_string(listenA)));
  for (uint16_t port : {listenA, udpA, listenB}) ASSERT_GT(port, 0);
  ASSERT_GE(connected.first, 0);
  const std::string pidA = std::to_string(a.Pid());
  const std::string pidB = std::to_string(b.Pid());
  const std::string name = tool_test::ExeName(a.Pid());
  // Endpoints and listening ones of A and B; -1: no record.
  const struct {
    // The counts show that filtering comes first: B has two endpoints, but --listening leaves 1.
    // With A's listening port, B still gets a record, for its connected socket, with 0 listening.
    // The sockets are all IPv4, so family 6 leaves neither process a record.
    std::vector<std::string> args;
    long endpointsA, listeningA, endpointsB, listeningB;
  } cases[] = {
      {{"--pid", pidA}, 2, 2, -1, -1},
      {{"--pid", pidB}, -1, -1, 2, 1},
      {{"--process", name}, 2, 2, 2, 1},
      {{"--port", std::to_string(listenA)}, 1, 1, 1, 0},
      {{"--port", std::to_string(udpA)}, 1, 1, -1, -1},
      {{"--listening", "--pid", pidB}, -1, -1, 1, 1},
      {{"--state", "estab", "--pid", pidB}, -1, -1, 1, 0},
      {{"--family", "all", "--pid", pidA}, 2, 2, -1, -1},
      {{"--family", "6", "--pid", pidA}, -1, -1, -1, -1},
      {{"--all-netns", "--pid", pidB}, -1, -1, 2, 1},
  };
  for (const auto& c : cases) {
    if (c.args[0] == "--all-netns" && geteuid() != 0) continue;  // needs CAP_SYS_ADMIN
    SCOPED_TRACE(::testing::PrintToString(c.args));
    for (const char* format : {"json", "csv"}) {
      std::vector<std::string> args = {"--by", "process", "--format", format};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const ProgramResult run = RunProgram(kProgram, args);
      ASSERT_EQ(run.exitCode, 0) << run.err;
      // The csv rows are turned into records shaped like the json ones, so that the same checks
      // serve both formats.
      json records = json::array();
      if (std::string(format) == "json") {
        records = json::parse(run.out)["processes"];
      } else {
        // Python's csv reader, the rows as objects by the heading.
        const ProgramResult read = tool_test::RunPythonOn(
            run.out, "import csv, json, sys; print(json.dumps(list(csv.DictReader(open(sys.argv[1], newline='')))))");
        ASSERT_EQ(read.exitCode, 0) << read.err;
        for (const json& row : json::parse(read.out)) {
          json record;
          // Cells arrive as strings. An empty PID becomes null, since stol would throw on it.
          record["pid"] = row["PID"] == "" ? json(nullptr) : json(std::stol(row["PID"].get<std::string>()));
          record["process"] = row["Process"];
          record["endpoints"] = std::stol(row["Endpoints"].get<std::string>());
          record["listening"] = std::stol(row["Listening"].get<std::string>());
          records.push_back(record);
        }
      }
      const struct {
        pid_t pid;
        long endpoints, listening;
      } expected[] = {{a.Pid(), c.endpointsA, c.listeningA}, {b.Pid(), c.endpointsB, c.listeningB}};
      for (const auto& x : expected) {
        const json* found = nullptr;
        for (const json& r : records) {
          if (r["pid"] == x.pid) found = &r;
        }
        // -1 asks for no record at all, so one with zero counts would fail here.
        if (x.endpoints < 0) {
          EXPECT_EQ(found, nullptr) << format << " " << run.out;
          continue;
        }
        ASSERT_NE(found, nullptr) << format << " " << run.out;
        EXPECT_EQ((*found)["endpoints"], x.endpoints) << format;
        EXPECT_EQ((*found)["listening"], x.listening) << format;
        EXPECT_EQ((*found)["process"], name) << format;
      }
      // Each filter holds for every record.
      for (const json& r : records) {
        // The checks above look only at A and B; this one catches records of other processes that
        // a filter let through.
        if (c.args[0] == "--pid") {
          EXPECT_EQ(r["pid"], std::stol(c.args[1]));
        } else if (c.args[0] == "--process") {
          EXPECT_EQ(r["process"], name);
        }
      }
    }
  }
}

}  // namespace
}  // namespace traffic_live
