// The two table requests against the live kernel, with loopback sockets of
// our own in known states. Other processes' sockets are left out of every
// comparison: they come and go while the test runs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "loopback_scenario.h"
#include "platform/iphlpapi/ext_tables.h"
#include "platform/kernel/accounting.h"
#include "platform/kernel/kernel32.h"
#include "platform/kernel/seams.h"
#include "fixture_kernel_reader.h"
#include "platform/linux/kernel_reader.h"
#include "platform/linux/recording_kernel_reader.h"
#include "ss_oracle.h"
#include "table_rows.h"

namespace {

namespace fs = std::filesystem;
using endpoint_test::LoopbackScenario;
using endpoint_test::TcpRows;
using endpoint_test::UdpRows;
using endpoint_test::WithLocal;
using endpoint_test::WithoutPid;

// The live kernel with netlink refused: the /proc/net fallback.
class LiveProcNetOnly : public platform::ProcKernelReader {
 public:
  // An errno in place of a reply makes the caller turn to the text tables. Files and descriptor
  // links still come from the live /proc.
  int DumpSockDiag(int, int, const ReplyBytes&) const override { return EPERM; }
};

std::string At(const char* address, uint16_t port) { return std::string(address) + ":" + std::to_string(port); }

std::vector<std::string> Sorted(std::vector<std::string> rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Removes every row equal to one in the set and keeps the order of the rest, so a sorted list
// stays sorted.
std::vector<std::string> Without(std::vector<std::string> rows, const std::set<std::string>& drop) {
  rows.erase(std::remove_if(rows.begin(), rows.end(), [&](const std::string& r) { return drop.count(r) != 0; }),
             rows.end());
  return rows;
}

// Opens the loopback sockets, waits until the table shows them in their final states, and checks
// at the end that each test gave its heap blocks back. MyTcp and MyUdp read the real tables cut
// down to our local ends; ExpectedTcp and ExpectedUdp build the same strings from the scenario's
// ports.
class ExtTablesLive : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drops any reader that an earlier test put in place, before the tables are read for the first
    // time.
    platform::seams::ResetAll();
    std::string error;
    ASSERT_TRUE(scenario.Open(0, &error)) << error;
    pid = std::to_string(getpid());
    const LoopbackScenario& s = scenario;
    tcpLocals = {
        At("127.0.0.1", s.listenPort),     At("127.0.0.1", s.establishedPort), At("127.0.0.1", s.timeWaitPort),
        At("127.0.0.1", s.halfClosedPort), At("0.0.0.0", s.dualStackPort),     At("127.0.0.1", s.dualStackPort),
        At("127.0.0.1", s.dualClientPort), At("127.0.0.1", s.fullQueuePort),   At("127.0.0.1", s.queuedPort),
        At("127.0.0.1", s.synSentPort),    At("0.0.0.0", s.v6onlyPort),        At("0.0.0.0", s.loopback6Port)};
    // The IPv6-only UDP port is here for the same reason: its row must not appear, and this makes
    // it visible if it does.
    udpLocals = {At("127.0.0.1", s.udpLoopbackPort), At("0.0.0.0", s.udpAnyPort), At("0.0.0.0", s.udpDualStackPort),
                 At("0.0.0.0", s.udpV6onlyPort), At("127.0.0.1", s.udpConnectedPort)};
    // Loopback closes and acks finish in the kernel's own time (later on a
    // busy machine): wait, boundedly, for TIME_WAIT and FIN_WAIT2 to show.
    const std::vector<std::string> settled = ExpectedTcp(pid);
    // At most 250 waits of 20 ms, about 5 seconds. Running out isn't a failure here; the test's
    // own comparison then shows which row is off.
    for (int i = 0; i < 250 && Sorted(MyTcp()) != settled; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Taken after the waiting loop, so the blocks measured at the end are those of the test body.
    baseline = platform::CurrentAccounting();
  }
  void TearDown() override {
    EXPECT_EQ(platform::CurrentAccounting().heapBlocks, baseline.heapBlocks);
    platform::seams::ResetAll();
  }

  // Reads the table sorted and turns it into strings before the block is freed, because the rows
  // live inside that block. On failure the list is empty, and the EXPECT has already reported the
  // error.
  std::vector<std::string> MyTcp() {
    MIB_TCPEXTABLE* table = nullptr;
    EXPECT_EQ(AllocateAndGetTcpExTableFromStack(&table, TRUE, GetProcessHeap(), 0, 2), 0u);
    std::vector<std::string> rows = table ? WithLocal(TcpRows(table), tcpLocals) : std::vector<std::string>();
    EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, table));
    return rows;
  }

  std::vector<std::string> MyUdp() {
    MIB_UDPEXTABLE* table = nullptr;
    EXPECT_EQ(AllocateAndGetUdpExTableFromStack(&table, TRUE, GetProcessHeap(), 0, 2), 0u);
    std::vector<std::string> rows = table ? WithLocal(UdpRows(table), udpLocals) : std::vector<std::string>();
    EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, table));
    return rows;
  }

  // The leading number is the Windows state, not the Linux one: 2 listening, 3 SYN sent, 5
  // established, 7 FIN_WAIT2, 8 CLOSE_WAIT, 11 TIME_WAIT. Two rows have pid 0 whoever the owner
  // is: the TIME_WAIT one and the connection still in the accept queue, as no process holds a
  // descriptor for either.
  std::vector<std::string> ExpectedTcp(const std::string& owner) const {
    const LoopbackScenario& s = scenario;
    auto row = [&](int state, const std::string& local, const std::string& remote, const std::string& who) {
      return std::to_string(state) + " " + local + " " + remote + " pid " + who;
    };
    const std::string any = "0.0.0.0:0";
    return Sorted({
        row(2, At("127.0.0.1", s.listenPort), any, owner),
        row(5, At("127.0.0.1", s.listenPort), At("127.0.0.1", s.establishedPort), owner),
        row(5, At("127.0.0.1", s.establishedPort), At("127.0.0.1", s.listenPort), owner),
        row(11, At("127.0.0.1", s.timeWaitPort), At("127.0.0.1", s.listenPort), "0"),
        row(7, At("127.0.0.1", s.halfClosedPort), At("127.0.0.1", s.listenPort), owner),
        row(8, At("127.0.0.1", s.listenPort), At("127.0.0.1", s.halfClosedPort), owner),
        row(2, At("0.0.0.0", s.dualStackPort), any, owner),
        row(5, At("127.0.0.1", s.dualStackPort), At("127.0.0.1", s.dualClientPort), owner),
        row(5, At("127.0.0.1", s.dualClientPort), At("127.0.0.1", s.dualStackPort), owner),
        row(2, At("127.0.0.1", s.fullQueuePort), any, owner),
        row(5, At("127.0.0.1", s.queuedPort), At("127.0.0.1", s.fullQueuePort), owner),
        row(5, At("127.0.0.1", s.fullQueuePort), At("127.0.0.1", s.queuedPort), "0"),  // not yet accepted
        row(3, At("127.0.0.1", s.synSentPort), At("127.0.0.1", s.fullQueuePort), owner),
    });
  }

  // UDP rows have no state and no remote end, so the connected socket looks like the others. The
  // IPv6-only socket is left out on purpose.
  std::vector<std::string> ExpectedUdp(const std::string& owner) const {
    const LoopbackScenario& s = scenario;
    return Sorted({
        At("127.0.0.1", s.udpLoopbackPort) + " pid " + owner,
        At("0.0.0.0", s.udpAnyPort) + " pid " + owner,
        At("0.0.0.0", s.udpDualStackPort) + " pid " + owner,
        At("127.0.0.1", s.udpConnectedPort) + " pid " + owner,
    });
  }

  // Rows that come from IPv6 sockets, which `ss -4` doesn't list.
  std::set<std::string> Ipv6Faces() const {
    return {At("0.0.0.0", scenario.dualStackPort), At("127.0.0.1", scenario.dualStackPort),
            At("0.0.0.0", scenario.udpDualStackPort)};
  }

  LoopbackScenario scenario;
  std::string pid;
  std::set<std::string> tcpLocals, udpLocals;
  platform::Accounting baseline;
};

TEST_F(ExtTablesLive, OwnSocketsAppearWithAddressesStatesAndOwner) {
  EXPECT_EQ(Sorted(MyTcp()), ExpectedTcp(pid));
  EXPECT_EQ(Sorted(MyUdp()), ExpectedUdp(pid));
}

TEST_F(ExtTablesLive, AgreesWithSs) {
  std::string tcpText, udpText;
  // Both tables are read before ss runs, and only our own settled sockets are compared, so the
  // time between the readings doesn't matter.
  std::vector<std::string> tcp = MyTcp();
  std::vector<std::string> udp = MyUdp();
  ASSERT_TRUE(endpoint_test::RunSs({"-tan4"}, &tcpText)) << "/usr/bin/ss -tan4 failed";
  ASSERT_TRUE(endpoint_test::RunSs({"-uan4"}, &udpText)) << "/usr/bin/ss -uan4 failed";

  // Our rows less those of IPv6 sockets (told by their local end), as ss
  // shows them.
  auto ipv4Only = [this](const std::vector<std::string>& rows) {
    std::vector<std::string> out;
    for (const std::string& row : rows) {
      std::istringstream words(row);
      std::string first, second;
      words >> first >> second;
      // A TCP row starts with its state and a UDP row with its local end; only the latter has a
      // colon, which tells where the local end is.
      const std::string& local = first.find(':') == std::string::npos ? second : first;
      // The pid is cut off because ss isn't asked for processes here.
      if (Ipv6Faces().count(local) == 0) out.push_back(WithoutPid(row));
    }
    return out;
  };
  std::vector<std::string> ours = ipv4Only(WithLocal(tcp, tcpLocals));
  std::vector<std::string> theirs = WithLocal(endpoint_test::SsTcpRows(tcpText), tcpLocals);
  EXPECT_EQ(Sorted(ours), Sorted(theirs));
  // The 13 expected TCP rows less the dual-stack listener and its accepted connection. The fixed
  // number keeps two empty lists from passing as agreement.
  EXPECT_EQ(ours.size(), 11u);

  ours = ipv4Only(WithLocal(udp, udpLocals));
  theirs = WithLocal(endpoint_test::SsUdpRows(udpText), udpLocals);
  EXPECT_EQ(Sorted(ours), Sorted(theirs));
  // Four UDP rows less the dual-stack one.
  EXPECT_EQ(ours.size(), 3u);
}

TEST_F(ExtTablesLive, ProcNetFallbackGivesTheSameRowsBarTheWildcards) {
  std::vector<std::string> netlinkTcp = MyTcp();
  std::vector<std::string> netlinkUdp = MyUdp();
  // From here on the same requests go through the text tables; the netlink rows above had to be
  // read first. TearDown puts the normal reader back.
  platform::seams::SetKernelReader(std::make_shared<LiveProcNetOnly>());
  std::vector<std::string> procTcp = MyTcp();
  std::vector<std::string> procUdp = MyUdp();
  // Only netlink can tell that the :: sockets take IPv4 traffic.
  const std::string wildcardTcp = "2 " + At("0.0.0.0", scenario.dualStackPort) + " 0.0.0.0:0 pid " + pid;
  const std::string wildcardUdp = At("0.0.0.0", scenario.udpDualStackPort) + " pid " + pid;
  EXPECT_EQ(Sorted(procTcp), Sorted(Without(netlinkTcp, {wildcardTcp})));
  EXPECT_EQ(Sorted(procUdp), Sorted(Without(netlinkUdp, {wildcardUdp})));
  // Shows that the wildcard row really was in the netlink table; Without would say nothing if it
  // had been absent from both.
  EXPECT_EQ(netlinkTcp.size(), procTcp.size() + 1);
}

TEST_F(ExtTablesLive, SharedSocketsBelongToTheLowestPid) {
  int release[2];
  ASSERT_EQ(pipe(release), 0);
  // The child gets a copy of every descriptor, so each open socket now has two holders and the
  // table must choose one.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Holds every socket the test opened until the pipe closes.
    close(release[1]);
    char byte;
    // The child has closed its own write end, so the parent's close brings end of file. Only a
    // read cut off by a signal is repeated.
    while (read(release[0], &byte, 1) < 0 && errno == EINTR) {
    }
    _exit(0);
  }
  close(release[0]);
  // Usually the parent, but pids wrap around, and then the child can have the lower one.
  const std::string owner = std::to_string(std::min<pid_t>(getpid(), child));
  std::vector<std::string> tcp = MyTcp();
  std::vector<std::string> udp = MyUdp();
  // Both tables have been read by now. Letting the child go before the comparisons means a
  // mismatch can't leave it behind.
  close(release[1]);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(Sorted(tcp), ExpectedTcp(owner));
  EXPECT_EQ(Sorted(udp), ExpectedUdp(owner));
}

TEST_F(ExtTablesLive, ManyRequestsLeaveTheLayerAsItWas) {
  const platform::Accounting before = platform::CurrentAccounting();
  // Alternates unsorted and sorted requests, so both ways through the allocation are covered.
  for (int i = 0; i < 50; ++i) {
    MIB_TCPEXTABLE* tcp = nullptr;
    MIB_UDPEXTABLE* udp = nullptr;
    ASSERT_EQ(AllocateAndGetTcpExTableFromStack(&tcp, i % 2, GetProcessHeap(), 0, 2), 0u);
    ASSERT_EQ(AllocateAndGetUdpExTableFromStack(&udp, i % 2, GetProcessHeap(), 0, 2), 0u);
    ASSERT_TRUE(HeapFree(GetProcessHeap(), 0, tcp));
    ASSERT_TRUE(HeapFree(GetProcessHeap(), 0, udp));
  }
  // Compares the whole accounting, where TearDown looks at the heap blocks alone.
  EXPECT_EQ(platform::CurrentAccounting(), before);
}

class TempDir {
 public:
  // mkdtemp replaces the X characters within the string itself, so pattern holds the real name
  // afterwards. The path stays empty on failure, which the test checks before recording.
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "portlens-record-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
  }
  ~TempDir() {
    // The overload with an error code doesn't throw, as a destructor must not.
    std::error_code ignored;
    if (!m_path.empty()) fs::remove_all(m_path, ignored);
  }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

// A recording replays to exactly the table read while recording, whichever
// way the kernel was read. One recording per request: processes that come and
// go between two requests would otherwise leave the union of both in it.
TEST_F(ExtTablesLive, RecordingReplaysTheSameTables) {
  const std::string wildcard = "2 " + At("0.0.0.0", scenario.dualStackPort) + " 0.0.0.0:0 pid " + pid;
  // Each source comes with the rows it can't see: none for netlink, the dual-stack wildcard for
  // the text tables.
  const std::pair<std::shared_ptr<platform::KernelReader>, std::set<std::string>> sources[] = {
      {std::make_shared<platform::ProcKernelReader>(), {}},
      {std::make_shared<LiveProcNetOnly>(), {wildcard}},
  };
  for (const auto& [source, unseen] : sources) {
    TempDir tcpDir, udpDir;
    ASSERT_FALSE(tcpDir.Path().empty());
    ASSERT_FALSE(udpDir.Path().empty());
    auto tcpRecorder = std::make_shared<platform::RecordingKernelReader>(source, tcpDir.Path());
    auto udpRecorder = std::make_shared<platform::RecordingKernelReader>(source, udpDir.Path());
    MIB_TCPEXTABLE* tcp = nullptr;
    MIB_UDPEXTABLE* udp = nullptr;
    platform::seams::SetKernelReader(tcpRecorder);
    // Unsorted, so the replay must give the same rows in the same order as the kernel did.
    ASSERT_EQ(AllocateAndGetTcpExTableFromStack(&tcp, FALSE, GetProcessHeap(), 0, 2), 0u);
    platform::seams::SetKernelReader(udpRecorder);
    ASSERT_EQ(AllocateAndGetUdpExTableFromStack(&udp, FALSE, GetProcessHeap(), 0, 2), 0u);
    // Kept as strings, since the blocks are freed next and the pointers are used again for the
    // replay.
    const std::vector<std::string> liveTcp = TcpRows(tcp), liveUdp = UdpRows(udp);
    HeapFree(GetProcessHeap(), 0, tcp);
    HeapFree(GetProcessHeap(), 0, udp);
    // A recorder that couldn't write something still passes the live data on, so this has to be
    // asked separately.
    EXPECT_TRUE(tcpRecorder->Ok());
    EXPECT_TRUE(udpRecorder->Ok());

    // From here the data comes from the recorded directory alone; each table has its own directory
    // and needs its own reader.
    platform::seams::SetKernelReader(std::make_shared<platform::FixtureKernelReader>(tcpDir.Path()));
    ASSERT_EQ(AllocateAndGetTcpExTableFromStack(&tcp, FALSE, GetProcessHeap(), 0, 2), 0u);
    platform::seams::SetKernelReader(std::make_shared<platform::FixtureKernelReader>(udpDir.Path()));
    ASSERT_EQ(AllocateAndGetUdpExTableFromStack(&udp, FALSE, GetProcessHeap(), 0, 2), 0u);
    EXPECT_EQ(TcpRows(tcp), liveTcp);
    EXPECT_EQ(UdpRows(udp), liveUdp);
    // Ties the recording to the scenario, since two equally wrong tables would satisfy the
    // comparisons above. Both sides are sorted: Without keeps the order ExpectedTcp gives.
    EXPECT_EQ(Sorted(WithLocal(liveTcp, tcpLocals)), Without(ExpectedTcp(pid), unseen));
    HeapFree(GetProcessHeap(), 0, tcp);
    HeapFree(GetProcessHeap(), 0, udp);
  }
}

}  // namespace
