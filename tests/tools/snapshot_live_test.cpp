// The real portlens-snapshot on the live machine, with loopback sockets this
// test opens: checked against ss, through --watch and --count, in another
// network namespace, and through the node exporter.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "live_sockets.h"
#include "program_run.h"
#include "text_pattern.h"

namespace {

using nlohmann::json;
using tool_test::ProgramResult;
using tool_test::RunningProgram;
using tool_test::RunProgram;

const std::string kProgram = PORTLENS_SNAPSHOT_PROGRAM;

std::vector<json> NdjsonLines(const std::string& text) {
  std::vector<json> objects;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // A line that isn't JSON throws and so fails the test, which makes this a check of the format
    // as well.
    if (!line.empty()) objects.push_back(json::parse(line));
  }
  return objects;
}

// The endpoint with this protocol and local port (and address, where given),
// or null. On a busy machine other sockets may have the port on other
// addresses.
const json* Find(const std::vector<json>& endpoints, const char* protocol, uint16_t port,
                 const char* address = nullptr) {
  // The result points into the caller's vector and lives no longer than it. Where several
  // endpoints match, the first one is taken.
  for (const json& e : endpoints) {
    if (e["protocol"] == protocol && e["local_port"] == port && (address == nullptr || e["local_address"] == address)) {
      return &e;
    }
  }
  return nullptr;
}

// One socket as `ss -tuanpeH` shows it.
struct SsSocket {
  std::string protocol;
  uint16_t port = 0;
  long pid = 0;
  std::string name;
  long uid = 0;
};

// By inode: on a busy machine another socket may have the same local port on
// another address.
std::map<uint64_t, SsSocket> SsSockets() {
  std::map<uint64_t, SsSocket> sockets;
  // -n keeps the ports numeric, as the pattern below needs, -p adds the owner and -e the inode and
  // uid; -H leaves out the heading.
  const ProgramResult ss = RunProgram("/usr/bin/ss", {"-tuanpeH"});
  EXPECT_EQ(ss.exitCode, 0) << ss.err;
  // The \S+ before the colon is greedy and runs to the last colon, so [::1]:631 gives port 631.
  const test_support::TextPattern line(R"((tcp|udp)\s+\S+\s+\d+\s+\d+\s+\S+:(\d+)\s+\S+)");
  // The raw string needs a delimiter of its own, because the pattern itself holds a parenthesis
  // followed by a quote. Where several processes share a socket, the first one is taken.
  const test_support::TextPattern user(R"re(\(\("([^"]*)",pid=(\d+),)re");
  const test_support::TextPattern inode(R"( ino:(\d+))");
  const test_support::TextPattern uid(R"( uid:(\d+))");
  std::istringstream in(ss.out);
  for (std::string text; std::getline(in, text);) {
    std::vector<std::string> m;
    if (!line.Search(text, &m)) continue;
    SsSocket socket;
    socket.protocol = m[1];
    socket.port = static_cast<uint16_t>(std::stoi(m[2]));
    uint64_t key = 0;
    if (user.Search(text, &m)) {
      socket.name = m[1];
      socket.pid = std::stol(m[2]);
    }
    if (inode.Search(text, &m)) key = std::stoull(m[1]);
    // ss prints no uid for root's sockets, so the 0 set at the start stands for root.
    if (uid.Search(text, &m)) socket.uid = std::stol(m[1]);
    // Sockets without an inode all fall under key 0, where the first stays; the tests look up real
    // inodes only.
    sockets.emplace(key, socket);
  }
  return sockets;
}

// Opens one socket of each kind in this process and compares three sources for each: what the test
// knows itself, what ss reports and what the command prints. The sockets stay open until both
// programs have run, so both see the same ones.
TEST(SnapshotLiveTest, LoopbackSocketsMatchSs) {
  const int v4 = tool_test::Listen("127.0.0.1", false);
  const int v6only = tool_test::Listen("::1", true);
  const int dual = tool_test::Listen("::", false);
  const int client = tool_test::ConnectTcp("::1", tool_test::PortOf(v6only));
  // The connection is already complete in the listener's queue, so accept doesn't block.
  const int server = accept(v6only, nullptr, nullptr);
  const int udp4 = tool_test::BindUdp("127.0.0.1");
  const int udp6 = tool_test::BindUdp("::1");
  for (int fd : {v4, v6only, dual, client, server, udp4, udp6}) ASSERT_GE(fd, 0);

  const ProgramResult all =
      RunProgram(kProgram, {"--format", "ndjson", "--family", "all", "--pid", std::to_string(getpid())});
  ASSERT_EQ(all.exitCode, 0) << all.err;
  const std::vector<json> endpoints = NdjsonLines(all.out);
  const auto ss = SsSockets();
  // server isn't in this table: it has the protocol, address and port of v6only, and Find goes by
  // nothing else. It is counted by its inode further down.
  const struct {
    int fd;
    const char* protocol;
    int family;
    const char* address;
    bool dual;
  } expected[] = {{v4, "tcp", 4, "127.0.0.1", false},   {v6only, "tcp", 6, "::1", false},
                  {dual, "tcp", 6, "::", true},         {client, "tcp", 6, "::1", false},
                  {udp4, "udp", 4, "127.0.0.1", false}, {udp6, "udp", 6, "::1", false}};
  for (const auto& x : expected) {
    const uint16_t port = tool_test::PortOf(x.fd);
    SCOPED_TRACE(std::string(x.protocol) + " port " + std::to_string(port));
    const json* e = Find(endpoints, x.protocol, port, x.address);
    ASSERT_NE(e, nullptr) << all.out;
    // The look-up by inode ties ss's line to this very socket, whatever else has the same port.
    ASSERT_EQ(ss.count(tool_test::InodeOf(x.fd)), 1u) << "ss doesn't list the socket";
    const SsSocket& witness = ss.at(tool_test::InodeOf(x.fd));
    EXPECT_EQ(witness.protocol, x.protocol);
    EXPECT_EQ(witness.port, port);
    EXPECT_EQ((*e)["family"], x.family);
    EXPECT_EQ((*e)["local_address"], x.address);
    EXPECT_EQ((*e)["dual_stack"], x.dual);
    EXPECT_EQ((*e)["inode"], tool_test::InodeOf(x.fd));
    EXPECT_EQ((*e)["pid"], witness.pid);
    EXPECT_EQ((*e)["pid"], getpid());
    EXPECT_EQ((*e)["uid"], witness.uid);
    EXPECT_EQ((*e)["uid"], geteuid());
    EXPECT_EQ((*e)["process"], tool_test::ExeName(getpid()));
    // ss shows the kernel's command name, which holds at most 15 characters, while the command
    // prints the full name of the executable.
    EXPECT_EQ((*e)["process"].get<std::string>().substr(0, 15), witness.name);
    EXPECT_EQ((*e)["exe"], tool_test::ExePath(getpid()));
    if (std::string(x.protocol) == "udp") {
      // An unconnected UDP socket has no peer, so the fields are null and not a wildcard address
      // as for a listener.
      EXPECT_TRUE((*e)["remote_address"].is_null());
      EXPECT_TRUE((*e)["remote_port"].is_null());
    } else if (x.fd != client) {
      EXPECT_EQ((*e)["remote_address"], x.family == 4 ? "0.0.0.0" : "::");
      EXPECT_EQ((*e)["remote_port"], 0);
      EXPECT_EQ((*e)["status"], "LISTEN");
    } else {
      EXPECT_EQ((*e)["remote_address"], "::1");
      EXPECT_EQ((*e)["remote_port"], tool_test::PortOf(v6only));
      EXPECT_EQ((*e)["status"], "ESTAB");
    }
  }
  // The accepted end is a socket of its own, listed once.
  int accepted = 0;
  for (const json& e : endpoints) accepted += e["inode"] == tool_test::InodeOf(server) ? 1 : 0;
  EXPECT_EQ(accepted, 1);

  // The window's view: the dual-stack listener as 0.0.0.0, no IPv6-only socket.
  const ProgramResult v4view = RunProgram(kProgram, {"--format", "ndjson", "--pid", std::to_string(getpid())});
  const std::vector<json> rows = NdjsonLines(v4view.out);
  const json* dualRow = Find(rows, "tcp", tool_test::PortOf(dual));
  ASSERT_NE(dualRow, nullptr);
  EXPECT_EQ((*dualRow)["local_address"], "0.0.0.0");
  EXPECT_EQ((*dualRow)["family"], 4);
  EXPECT_EQ((*dualRow)["dual_stack"], true);
  // No address is given here, so the port must not turn up under any address of this process.
  EXPECT_EQ(Find(rows, "tcp", tool_test::PortOf(v6only)), nullptr);
  EXPECT_EQ(Find(rows, "udp", tool_test::PortOf(udp6)), nullptr);
  for (int fd : {v4, v6only, dual, client, server, udp4, udp6}) close(fd);
}

// Follows the events one line at a time: each change is made only after the event before it has
// been read, so the order of the lines is known. The whole round is run once for each way of
// ending the watch.
TEST(SnapshotLiveTest, WatchReportsAListenerThatComesAndGoesAndEndsCleanly) {
  // This socket is there before the watch starts, so the first tick has a row to report, and
  // reading that row shows that the watch is running.
  const int udp = tool_test::BindUdp("127.0.0.1");
  ASSERT_GE(udp, 0);
  const std::string self = std::to_string(getpid());
  for (const char* end : {"SIGTERM", "SIGINT", "closed output"}) {
    SCOPED_TRACE(end);
    RunningProgram watch(kProgram, {"--watch", "0.1", "--format", "ndjson", "--pid", self});
    ASSERT_TRUE(watch.Started());
    // Each ReadUntil gives the position after a newline, so the text between two positions is
    // exactly one event.
    size_t at = watch.ReadUntil("\n", 0, 10000);
    ASSERT_NE(at, std::string::npos);
    json first = json::parse(watch.Out().substr(0, at));
    EXPECT_EQ(first["event"], "added");
    EXPECT_EQ(first["endpoint"]["local_port"], tool_test::PortOf(udp));

    const int listener = tool_test::Listen("127.0.0.1", false);
    const uint16_t port = tool_test::PortOf(listener);
    size_t next = watch.ReadUntil("\n", at, 10000);
    ASSERT_NE(next, std::string::npos);
    json added = json::parse(watch.Out().substr(at, next - at));
    EXPECT_EQ(added["event"], "added");
    EXPECT_EQ(added["endpoint"]["local_port"], port);
    EXPECT_EQ(added["endpoint"]["status"], "LISTEN");
    // The listener is closed only after its added event was read. If it came and went between two
    // ticks, the watch would report nothing.
    close(listener);
    size_t last = watch.ReadUntil("\n", next, 10000);
    ASSERT_NE(last, std::string::npos);
    json removed = json::parse(watch.Out().substr(next, last - next));
    EXPECT_EQ(removed["event"], "removed");
    EXPECT_EQ(removed["endpoint"]["local_port"], port);
    EXPECT_EQ(removed["endpoint"]["pid"], getpid());  // its last known fields

    if (std::string(end) == "SIGTERM") watch.Signal(SIGTERM);
    if (std::string(end) == "SIGINT") watch.Signal(SIGINT);
    if (std::string(end) == "closed output") watch.CloseOutput();
    // Wait gives -1 for a program that a signal killed, so 0 shows that it handled SIGTERM, SIGINT
    // or the broken pipe and ended by itself.
    EXPECT_EQ(watch.Wait(10000), 0);
  }
  close(udp);
}

// Commands of the helper processes of the --count test. Each runs in its
// own forked process.
std::string Command(const std::string& command) {
  std::istringstream words(command);
  std::string verb;
  int fd = -1;
  // The number after the verb is a descriptor of this process, except for "end", where it is a
  // pid.
  words >> verb >> fd;
  auto answer = [](int socket) { return std::to_string(socket) + " " + std::to_string(tool_test::PortOf(socket)); };
  if (verb == "udp") return answer(tool_test::BindUdp("127.0.0.1"));
  if (verb == "listen") return answer(tool_test::Listen("127.0.0.1", false));
  if (verb == "to-tcp") {  // the descriptor number goes to a socket of the other protocol
    // A new socket gets the lowest free descriptor. As the one just closed is the lowest, the new
    // socket takes over its number, which the test checks.
    close(fd);
    return answer(tool_test::Listen("127.0.0.1", false));
  }
  if (verb == "to-udp") {
    close(fd);
    return answer(tool_test::BindUdp("127.0.0.1"));
  }
  if (verb == "hand-off") {  // a child keeps the socket, this process closes it and lives on
    const pid_t child = fork();
    if (child == 0) {
      // The child sleeps for good, so it must die with the helper when a failed test never comes
      // to send "end".
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      // The child may hold nothing but the handed socket. With the others it would be a second
      // owner of the UDP socket, and with the answer pipe it would keep the test from seeing that
      // pipe's end.
      for (int other = 3; other < 1024; ++other) {
        if (other != fd) close(other);
      }
      for (;;) pause();
    }
    close(fd);
    return std::to_string(child);
  }
  if (verb == "end") {  // a child of this process
    kill(fd, SIGKILL);
    // Waiting for the child makes sure that its sockets are closed before the answer goes out. The
    // answer is the child's pid.
    return std::to_string(waitpid(fd, nullptr, 0));
  }
  if (verb == "exec") {  // under a new name, the sockets kept (the command pipes close)
    for (int open = 3; open < 1024; ++open) {
      struct stat st;
      // The sockets were opened close-on-exec, so the flag is cleared for them. The pipes keep it
      // and close, which is how Ask comes to return "gone".
      if (fstat(open, &st) == 0 && S_ISSOCK(st.st_mode)) fcntl(open, F_SETFD, 0);
    }
    // The pid stays the same while the executable's name becomes sleep. The next line runs only if
    // exec fails.
    execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
    return "failed";
  }
  return "unknown";
}

// Between three snapshots the helpers pass sockets on, reuse descriptor numbers and change their
// program. Each snapshot must name the owners of its own moment and none remembered from the tick
// before, even where the pid or the descriptor number is the same.
TEST(SnapshotLiveTest, CountShowsEachProcessWithWhatItHoldsAtThatMoment) {
  tool_test::Helper first(Command);
  tool_test::Helper second(Command);
  const auto udp = tool_test::FdAndPort(first.Ask("udp"));
  const auto handed = tool_test::FdAndPort(first.Ask("listen"));
  const auto renamed = tool_test::FdAndPort(second.Ask("listen"));
  ASSERT_GT(udp.second, 0);
  ASSERT_GT(handed.second, 0);
  ASSERT_GT(renamed.second, 0);
  const std::string testName = tool_test::ExeName(getpid());

  // Listeners only: every socket it follows is one, and the machine's other
  // connections (a TIME_WAIT flood writes megabytes) stay out of the reading.
  RunningProgram count(kProgram, {"--count", "3", "--interval", "2", "--listening", "--format", "json"});
  ASSERT_TRUE(count.Started());
  struct Held {
    const char* protocol;
    uint16_t port;
    pid_t pid;  // 0: the socket is gone
    std::string name;
  };
  // Where the next document starts in the output; check moves it past each document it has read.
  size_t from = 0;
  auto check = [&](int snapshot, const std::vector<Held>& held) {
    SCOPED_TRACE("snapshot " + std::to_string(snapshot));
    // The closing brace of a whole document stands alone on its line without indent, while inner
    // braces are indented, so this text marks the end of one snapshot.
    const size_t end = count.ReadUntil("\n}\n", from, 20000);
    ASSERT_NE(end, std::string::npos) << count.Out();
    const json document = json::parse(count.Out().substr(from, end - from));
    from = end;
    const std::vector<json> endpoints = document["endpoints"];
    for (const Held& h : held) {
      const json* e = Find(endpoints, h.protocol, h.port, "127.0.0.1");
      if (h.pid == 0) {
        EXPECT_EQ(e, nullptr) << h.protocol << " " << h.port;
        continue;
      }
      ASSERT_NE(e, nullptr) << h.protocol << " " << h.port;
      EXPECT_EQ((*e)["pid"], h.pid) << h.protocol << " " << h.port;
      EXPECT_EQ((*e)["process"], h.name) << h.protocol << " " << h.port;
    }
  };

  // Each change is made while the command waits for its next tick, held
  // there, so that the next snapshot sees all of it however late this
  // process runs; the tick after the one just read hasn't begun.
  auto holdBetweenTicks = [&] {
    // The command waits between ticks in ppoll. A wait by another system call would never be
    // recognised, and StopIn would run out of time.
    ASSERT_TRUE(count.StopIn(SYS_ppoll, 20000)) << "the command never waited between ticks";
    count.ReadAvailable();
    // Once the command is stopped, what it had written is read in. A brace after the last document
    // would mean that the next tick has begun and may miss the changes.
    ASSERT_EQ(count.Out().find('{', from), std::string::npos) << "the next snapshot came before this one was read";
  };

  // At the start each socket is with the helper that opened it, and both helpers are forks with
  // the test's own executable name.
  check(0, {{"udp", udp.second, first.Pid(), testName},
            {"tcp", handed.second, first.Pid(), testName},
            {"tcp", renamed.second, second.Pid(), testName}});
  holdBetweenTicks();

  const pid_t child = std::atoi(first.Ask("hand-off " + std::to_string(handed.first)).c_str());
  ASSERT_GT(child, 0);
  // The descriptor number that held a UDP socket now holds a TCP one, so an owner remembered by
  // pid and descriptor would be wrong.
  const auto reused = tool_test::FdAndPort(first.Ask("to-tcp " + std::to_string(udp.first)));
  EXPECT_EQ(reused.first, udp.first);
  second.Ask("exec");  // answered by the end of the pipe
  // Waits up to about a second for the new name, so that the command isn't let go on before the
  // exec has taken effect.
  for (int i = 0; i < 500 && tool_test::ExeName(second.Pid()) != "sleep"; ++i) usleep(2000);
  ASSERT_EQ(tool_test::ExeName(second.Pid()), "sleep");
  count.Continue();
  // The child is a fork too, so handed has a new pid under the old name, while renamed has the old
  // pid under a new name.
  check(1, {{"udp", udp.second, 0, ""},
            {"tcp", reused.second, first.Pid(), testName},
            {"tcp", handed.second, child, testName},
            {"tcp", renamed.second, second.Pid(), "sleep"}});

  holdBetweenTicks();
  // The child was the last holder of the handed listener, so the socket goes with it.
  EXPECT_EQ(first.Ask("end " + std::to_string(child)), std::to_string(child));
  const auto back = tool_test::FdAndPort(first.Ask("to-udp " + std::to_string(reused.first)));
  EXPECT_EQ(back.first, reused.first);
  count.Continue();
  check(2, {{"tcp", handed.second, 0, ""},
            {"tcp", reused.second, 0, ""},
            {"udp", back.second, first.Pid(), testName},
            {"tcp", renamed.second, second.Pid(), "sleep"}});
  EXPECT_EQ(count.Wait(10000), 0);
}

bool Root() { return geteuid() == 0; }

// Entries under /run/netns that are no network namespace, beside the one
// that is: this process's UTS namespace bind-mounted there, a plain file and
// a FIFO. Each is removed again.
class OtherEntries {
 public:
  explicit OtherEntries(const std::string& prefix)
      : m_uts(prefix + "-uts"), m_file(prefix + "-file"), m_fifo(prefix + "-fifo") {
    for (const std::string* path : {&m_uts, &m_file}) {
      // O_EXCL keeps an entry that is already there from being used. The first file serves as the
      // mount point for the namespace below.
      const int fd = open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd >= 0) close(fd);
    }
    // A UTS namespace is a real namespace file, but of another kind. It can't be told from a
    // network one by merely being a namespace.
    m_mounted = mount("/proc/self/ns/uts", m_uts.c_str(), nullptr, MS_BIND, nullptr) == 0;
    m_made = m_mounted && mkfifo(m_fifo.c_str(), 0644) == 0;
  }
  ~OtherEntries() {
    // The mount has to go first, because a mount point can't be unlinked.
    if (m_mounted) umount2(m_uts.c_str(), MNT_DETACH);
    for (const std::string* path : {&m_uts, &m_file, &m_fifo}) unlink(path->c_str());
  }
  OtherEntries(const OtherEntries&) = delete;
  OtherEntries& operator=(const OtherEntries&) = delete;

  bool Made() const { return m_made; }
  // In name order, the order in which the command's messages are expected.
  std::vector<std::string> Paths() const { return {m_fifo, m_file, m_uts}; }

 private:
  std::string m_uts, m_file, m_fifo;
  bool m_mounted = false;
  bool m_made = false;
};

// The namespace's rows come whatever else /run/netns holds: an entry that
// isn't a network namespace is skipped with one line on stderr.
TEST(SnapshotLiveTest, AllNetnsFindsAListenerInAnotherNamespace) {
  if (!Root()) GTEST_SKIP() << "needs root to make a network namespace";
  const std::string name = "portlens-test-" + std::to_string(getpid());
  ASSERT_EQ(RunProgram("/usr/sbin/ip", {"netns", "add", name}).exitCode, 0);
  // A destructor does the removal because a failed ASSERT returns from the middle of the test.
  // others is declared later, so its entries go before the namespace does.
  struct Cleanup {
    std::string name;
    ~Cleanup() { RunProgram("/usr/sbin/ip", {"netns", "del", name}); }
  } cleanup{name};
  ASSERT_EQ(RunProgram("/usr/sbin/ip", {"-n", name, "link", "set", "lo", "up"}).exitCode, 0);
  struct stat ns;
  // The inode of this entry identifies the namespace and is what the netns field must show.
  ASSERT_EQ(stat(("/run/netns/" + name).c_str(), &ns), 0);
  const OtherEntries others("/run/netns/" + name);
  ASSERT_TRUE(others.Made()) << strerror(errno);

  // A process of this pid namespace with a listener in the other network one.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // Only the child enters the other namespace; the test and the programs it starts stay in their
  // own.
  const pid_t holder = fork();
  if (holder == 0) {
    close(ready[0]);
    const int nsFd = open(("/run/netns/" + name).c_str(), O_RDONLY);
    int fd = -1;
    if (nsFd >= 0 && setns(nsFd, CLONE_NEWNET) == 0) fd = tool_test::Listen("127.0.0.1", false);
    // Port 0 tells the parent that the child couldn't enter the namespace or listen there.
    const std::string port = std::to_string(fd >= 0 ? tool_test::PortOf(fd) : 0) + "\n";
    if (write(ready[1], port.data(), port.size()) < 0) _exit(1);
    for (;;) pause();
  }
  // With this end closed, the read below returns 0 when the child dies without answering, instead
  // of waiting forever.
  close(ready[1]);
  char text[16] = {};
  // One byte of the zeroed buffer is left over, so the text stays terminated for atoi.
  ASSERT_GT(read(ready[0], text, sizeof text - 1), 0);
  close(ready[0]);
  const uint16_t port = static_cast<uint16_t>(std::atoi(text));
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } reaper{holder};
  ASSERT_GT(port, 0);

  const std::string pid = std::to_string(holder);
  const ProgramResult all =
      RunProgram(kProgram, {"--all-netns", "--format", "ndjson", "--family", "all", "--pid", pid});
  ASSERT_EQ(all.exitCode, 0) << all.err;
  // One line for each of ours, in name order (the machine may have entries
  // of its own).
  std::vector<std::string> ours;
  std::istringstream lines(all.err);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.rfind("portlens-snapshot: skipped ", 0), 0u) << line;
    // The hyphen after the name picks the three extra entries and not the namespace itself.
    if (line.find("/run/netns/" + name + "-") != std::string::npos) ours.push_back(line);
  }
  std::vector<std::string> expected;
  for (const std::string& path : others.Paths()) {
    expected.push_back("portlens-snapshot: skipped " + path + ": not a network namespace");
  }
  EXPECT_EQ(ours, expected) << all.err;
  const std::vector<json> found = NdjsonLines(all.out);
  const json* e = Find(found, "tcp", port);
  ASSERT_NE(e, nullptr) << all.out;
  EXPECT_EQ((*e)["netns"], ns.st_ino);
  EXPECT_EQ((*e)["netns_name"], name);
  EXPECT_EQ((*e)["status"], "LISTEN");
  EXPECT_EQ((*e)["local_address"], "127.0.0.1");

  // Without --all-netns the command looks at its own namespace, where the holder has no socket, so
  // the result is empty but still a success.
  const ProgramResult own = RunProgram(kProgram, {"--format", "ndjson", "--family", "all", "--pid", pid});
  ASSERT_EQ(own.exitCode, 0) << own.err;
  EXPECT_EQ(own.out, "");

  // Without CAP_SYS_ADMIN: one line, exit 1, nothing on the output.
  const ProgramResult denied =
      RunProgram("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "--inh-caps=-all",
                                      "--bounding-set=-all", kProgram, "--all-netns"});
  EXPECT_EQ(denied.exitCode, 1) << denied.err;
  EXPECT_EQ(denied.out, "");
  EXPECT_NE(denied.err.find("CAP_SYS_ADMIN"), std::string::npos) << denied.err;
  // The first newline is also the last character, so the message is exactly one line.
  EXPECT_EQ(denied.err.find('\n'), denied.err.size() - 1);
}

std::string HttpGet(uint16_t port, const std::string& path) {
  const int fd = tool_test::ConnectTcp("127.0.0.1", port);
  if (fd < 0) return "";
  // With HTTP/1.0 the server closes the connection after its answer, which ends the read loop
  // below. The result holds the headers as well as the page.
  const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  std::string response;
  if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
    char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) response.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return response;
}

// The series line of the page whose labels hold every one of `labels`
// (label="value" texts), or "".
std::string SeriesWith(const std::string& page, const std::string& name, const std::vector<std::string>& labels) {
  std::istringstream lines(page);
  for (std::string line; std::getline(lines, line);) {
    // The brace ends the name, so a metric whose name merely starts the same isn't taken.
    if (line.rfind(name + "{", 0) != 0) continue;
    bool all = true;
    for (const std::string& label : labels) all = all && line.find(label) != std::string::npos;
    if (all) return line;
  }
  return "";
}

// The node exporter's page for a textfile of the command's metrics.
std::string ServedPage(const std::string& metrics) {
  char dir[] = "/tmp/portlens-textfile-XXXXXX";
  if (mkdtemp(dir) == nullptr) return "";
  { std::ofstream(std::string(dir) + "/portlens.prom") << metrics; }
  const int probe = tool_test::Listen("127.0.0.1", false);
  // The kernel picks a free port for the probe, which is closed again so that the exporter can
  // listen there.
  const uint16_t port = tool_test::PortOf(probe);
  close(probe);
  std::string page;
  {
    // The default collectors are off, so the page isn't filled with the machine's own metrics. The
    // block ends the exporter before its directory is removed.
    RunningProgram server("/usr/bin/prometheus-node-exporter",
                          {"--web.listen-address=127.0.0.1:" + std::to_string(port), "--collector.disable-defaults",
                           "--collector.textfile", std::string("--collector.textfile.directory=") + dir});
    // The exporter needs time to start, so the page is fetched up to 100 times, 0.1 seconds apart.
    // If the metrics never show up, the last page is returned as it is and the caller's checks
    // fail.
    for (int i = 0; i < 100 && page.find("portlens_") == std::string::npos; ++i) {
      usleep(100000);
      page = HttpGet(port, "/metrics");
    }
  }
  unlink((std::string(dir) + "/portlens.prom").c_str());
  rmdir(dir);
  return page;
}

TEST(SnapshotLiveTest, NodeExporterServesTheTextfile) {
  const std::string exporter = "/usr/bin/prometheus-node-exporter";
  ASSERT_EQ(access(exporter.c_str(), X_OK), 0) << "scripts/deps installs prometheus-node-exporter";
  const int listener = tool_test::Listen("127.0.0.1", false);
  const uint16_t listenPort = tool_test::PortOf(listener);
  const int client = tool_test::ConnectTcp("127.0.0.1", listenPort);
  const int server = accept(listener, nullptr, nullptr);
  ASSERT_GE(server, 0);
  // Five bytes cross the connection first, so that the TCP byte and packet gauges have traffic to
  // report.
  ASSERT_EQ(write(client, "hello", 5), 5);
  char hello[5];
  ASSERT_EQ(read(server, hello, sizeof hello), 5);
  const ProgramResult metrics = RunProgram(kProgram, {"--format", "openmetrics", "--family", "all"});
  ASSERT_EQ(metrics.exitCode, 0) << metrics.err;
  const std::string page = ServedPage(metrics.out);
  // The exporter sets this to 0 when it could read and parse the text file, so a real parser
  // vouches for the format.
  EXPECT_NE(page.find("node_textfile_scrape_error 0"), std::string::npos) << page;
  EXPECT_NE(page.find("# TYPE portlens_endpoints gauge"), std::string::npos) << page;
  const std::string process = "process=\"" + tool_test::ExeName(getpid()) + "\"";
  // The exporter writes the labels in name order; the owner's unit, where
  // it has one, comes among them.
  const std::string series = SeriesWith(page, "portlens_listener",
                                        {"{address=\"127.0.0.1\",family=\"4\",",
                                         "port=\"" + std::to_string(listenPort) + "\",", process, "protocol=\"tcp\""});
  EXPECT_NE(series, "") << page;
  // One listener has this label set, so the value after the labels is 1.
  EXPECT_EQ(series.substr(series.size() - 2), " 1") << series;
  for (const char* gauge : {"portlens_tcp_bytes_sent", "portlens_tcp_bytes_received", "portlens_tcp_packets_sent",
                            "portlens_tcp_packets_received"}) {
    EXPECT_NE(page.find(std::string("# TYPE ") + gauge + " gauge"), std::string::npos) << gauge << "\n" << page;
    EXPECT_NE(SeriesWith(page, gauge, {process}), "") << gauge << "\n" << page;
  }

  // Every namespace: each series carries its own.
  if (Root()) {
    const std::string name = "portlens-metrics-" + std::to_string(getpid());
    ASSERT_EQ(RunProgram("/usr/sbin/ip", {"netns", "add", name}).exitCode, 0);
    struct Cleanup {
      std::string name;
      ~Cleanup() { RunProgram("/usr/sbin/ip", {"netns", "del", name}); }
    } cleanup{name};
    struct stat own;
    // The inode of this process's own namespace, the one that holds the listener opened above.
    ASSERT_EQ(stat("/proc/self/ns/net", &own), 0);
    const ProgramResult all = RunProgram(kProgram, {"--format", "openmetrics", "--all-netns"});
    ASSERT_EQ(all.exitCode, 0) << all.err;
    const std::string allPage = ServedPage(all.out);
    EXPECT_NE(allPage.find("node_textfile_scrape_error 0"), std::string::npos) << allPage;
    const std::string netns = "netns=\"" + std::to_string(own.st_ino) + "\"";
    EXPECT_NE(
        SeriesWith(allPage, "portlens_listener", {netns, "port=\"" + std::to_string(listenPort) + "\",", process}), "")
        << allPage;
    std::istringstream lines(allPage);
    for (std::string line; std::getline(lines, line);) {
      // Comment lines start with # and are passed over; each series line of the command must carry
      // the label.
      if (line.rfind("portlens_", 0) == 0) {
        EXPECT_NE(line.find("netns=\""), std::string::npos) << line;
      }
    }
  }
  for (int fd : {listener, client, server}) close(fd);
}

}  // namespace
