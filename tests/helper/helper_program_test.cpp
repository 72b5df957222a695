// The real portlens-owners, driven with raw bytes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "held_files.h"
#include "helper_process.h"
#include "socket_holder.h"
#include "platform/linux/kernel_reader.h"
#include "platform/linux/owner_wire.h"

namespace {

namespace wire = platform::ownerwire;
using helpertest::HelperProcess;

// Upper bound in milliseconds for one wait. Ask applies it to each byte it reads, so a slow reply
// may take longer in total, while a silent helper still fails the test instead of hanging it.
constexpr int kWaitMs = 5000;

// Builds a request header with values a correct client wouldn't send. It encodes an empty request
// and patches it in place: the protocol is the byte at offset 4, the count the four bytes at
// offset 8 in host byte order. No inodes follow, whatever count is announced; callers append their
// own.
std::string Header(uint8_t protocol, uint32_t count) {
  std::string bytes = wire::EncodeRequest(wire::Protocol::kTcp, {});
  bytes[4] = static_cast<char>(protocol);
  std::memcpy(&bytes[8], &count, sizeof count);
  return bytes;
}

// Sends a request and reads its reply.
wire::Reply Ask(HelperProcess* helper, wire::Protocol protocol, const std::vector<uint64_t>& inodes,
                std::string* raw = nullptr) {
  EXPECT_TRUE(helper->Send(wire::EncodeRequest(protocol, inodes)));
  // The reader must know how many owners to expect, so it gets the size of the request that was
  // just sent.
  wire::ReplyReader reader(static_cast<uint32_t>(inodes.size()));
  std::string bytes;
  while (reader.Current() == wire::ReplyReader::State::kNeedMore) {
    // Reading one byte at a time stops exactly where the reader calls the reply complete, so bytes
    // of a later reply stay unread. An empty piece means the output closed or the wait ran out;
    // the state check after the loop then fails.
    const std::string piece = helper->Read(1, kWaitMs);
    if (piece.empty()) break;
    bytes += piece;
    reader.Feed(reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
  }
  EXPECT_EQ(reader.Current(), wire::ReplyReader::State::kDone);
  if (raw != nullptr) *raw = bytes;
  return reader.Result();
}

// Each case gets a helper of its own, its raw input and then end of input. The exit code tells a
// clean end (0) from a rejected request (2), and the output must match byte for byte.
TEST(OwnersProgram, MalformedRequestsEndItWithoutACrash) {
  struct Case {
    const char* what;
    std::string input;
    // Whether the bad-request reply is expected. It is for input that fails in the header, but not
    // for a body cut short after a valid header: a count of 3 announces 24 bytes and 8 arrive.
    bool badRequestReply;
    int exitCode;
  };
  const std::string oneInode = wire::EncodeRequest(wire::Protocol::kTcp, {1});
  const Case cases[] = {
      {"no request at all", "", false, 0},
      {"oversized count", Header(0, wire::kMaxInodes + 1), true, 2},
      {"count of all ones", Header(1, 0xFFFFFFFFu), true, 2},
      {"unknown protocol", Header(9, 1) + std::string(8, '\0'), true, 2},
      {"garbage", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", true, 2},
      {"header cut short", oneInode.substr(0, 5), true, 2},
      {"body cut short", Header(0, 3) + std::string(8, '\x01'), false, 2},
      {"a good request, then garbage", oneInode + "garbage-garbage", true, 2},
  };
  for (const Case& c : cases) {
    HelperProcess helper(PORTLENS_OWNERS_PROGRAM);
    ASSERT_TRUE(helper.Started()) << c.what;
    // The result is ignored on purpose: a helper that rejects the header may stop reading before
    // all the input is written.
    helper.Send(c.input);
    // Without the end of input, the cases that are cut short would look like a request still on
    // its way.
    helper.CloseInput();
    std::string output = helper.ReadUntilClosed(kWaitMs);
    const int status = helper.WaitForExit(kWaitMs);
    // Fails for a death by signal and also for -1, the value for a helper that was still running.
    ASSERT_TRUE(WIFEXITED(status)) << c.what << ": status " << status;
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << c.what;
    // A good request before the garbage is answered first.
    if (c.input.rfind(oneInode, 0) == 0) {
      wire::ReplyReader first(1);
      // The expected first reply has one owner, 0, because nothing is found for inode 1, and no
      // names. Its encoded size marks where the answer ends and the reply to the garbage begins.
      const size_t size = wire::EncodeReply(wire::Reply{wire::Status::kOk, {0}, {}}).size();
      first.Feed(reinterpret_cast<const uint8_t*>(output.data()), std::min(size, output.size()));
      EXPECT_EQ(first.Current(), wire::ReplyReader::State::kDone) << c.what;
      // What remains must be the bad-request reply alone, which the comparison below checks as for
      // the other cases.
      output.erase(0, size);
    }
    EXPECT_EQ(output, c.badRequestReply ? wire::EncodeBadRequest() : "") << c.what;
  }
}

TEST(OwnersProgram, AnswersForSocketsOnlyAndTellsNothingElse) {
  helpertest::HeldFiles held;
  ASSERT_TRUE(held.Ready());
  HelperProcess helper(PORTLENS_OWNERS_PROGRAM);
  ASSERT_TRUE(helper.Started());
  const uint32_t self = static_cast<uint32_t>(::getpid());

  std::string raw;
  // Owners come back in the order of the inodes asked, with 0 where there is none, so the pipe,
  // the file and inode 0 keep their places.
  const wire::Reply tcp =
      Ask(&helper, wire::Protocol::kTcp, {held.TcpInode(), held.PipeInode(), held.FileInode(), 0}, &raw);
  EXPECT_EQ(tcp.owners, (std::vector<uint32_t>{self, 0, 0, 0}));
  ASSERT_EQ(tcp.names.size(), 1u);
  EXPECT_EQ(tcp.names[0].pid, self);
  EXPECT_EQ(tcp.names[0].name, helpertest::OwnName());
  // The reply is exactly these owners and this one name, nothing more.
  EXPECT_EQ(raw, wire::EncodeReply(tcp));

  const wire::Reply udp = Ask(&helper, wire::Protocol::kUdp, {held.UdpInode()});
  EXPECT_EQ(udp.owners, std::vector<uint32_t>{self});

  // Only what isn't a socket: no owner, no name.
  const wire::Reply none = Ask(&helper, wire::Protocol::kTcp, {held.PipeInode(), held.FileInode()}, &raw);
  EXPECT_EQ(none.owners, (std::vector<uint32_t>{0, 0}));
  EXPECT_TRUE(none.names.empty());
  EXPECT_EQ(raw, wire::EncodeReply(none));

  // End of input between two requests is the normal way to stop the helper, hence exit code 0.
  helper.CloseInput();
  const int status = helper.WaitForExit(kWaitMs);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Builds one list of inodes with the owner expected per protocol, then puts the whole list to a
// single helper for each protocol in turn.
TEST(OwnersProgram, AnswersOnlyForTheTcpAndUdpEndpointsOfItsOwnNetworkNamespace) {
  using helpertest::SocketHolder;
  // Another process holds one socket of every kind; as root, a second one
  // holds them in a network namespace of its own.
  SocketHolder here;
  ASSERT_TRUE(here.Ready()) << here.Error();
  std::unique_ptr<SocketHolder> elsewhere;
  if (::geteuid() == 0) {
    elsewhere = std::make_unique<SocketHolder>(true);
    ASSERT_TRUE(elsewhere->Ready()) << elsewhere->Error();
  } else {
    RecordProperty("other_namespace", "not asked: making one needs root");
  }
  struct Case {
    std::string what;
    uint64_t inode;
    uint32_t tcp;  // the owner a TCP request gets
    uint32_t udp;
  };
  std::vector<Case> cases;
  const auto holder = static_cast<uint32_t>(here.Pid());
  for (size_t k = 0; k < SocketHolder::kKinds; ++k) {
    const auto kind = static_cast<SocketHolder::Kind>(k);
    const bool tcp = kind == SocketHolder::kTcpListener || kind == SocketHolder::kTcp6Listener;
    const bool udp = kind == SocketHolder::kUdp || kind == SocketHolder::kUdp6;
    // A kind without an inode is left out. Kinds that are neither a TCP listener nor UDP stay in
    // the list and expect owner 0 from both protocols.
    if (here.Inode(kind) != 0) {
      cases.push_back({helpertest::KindName(kind), here.Inode(kind), tcp ? holder : 0, udp ? holder : 0});
    }
    if (elsewhere && elsewhere->Inode(kind) != 0) {
      cases.push_back(
          {std::string(helpertest::KindName(kind)) + " of another network namespace", elsewhere->Inode(kind), 0, 0});
    }
  }
  // No socket inode has more than 32 bits.
  cases.push_back({"made-up number", 0x123456789abcull, 0, 0});
  std::vector<uint64_t> inodes;
  for (const Case& c : cases) inodes.push_back(c.inode);

  HelperProcess helper(PORTLENS_OWNERS_PROGRAM);
  ASSERT_TRUE(helper.Started());
  // TCP is asked again after UDP to show that an answer for one protocol doesn't leak into the
  // next.
  for (auto protocol : {wire::Protocol::kTcp, wire::Protocol::kUdp, wire::Protocol::kTcp}) {
    const wire::Reply reply = Ask(&helper, protocol, inodes);
    ASSERT_EQ(reply.owners.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
      EXPECT_EQ(reply.owners[i], protocol == wire::Protocol::kTcp ? cases[i].tcp : cases[i].udp)
          << cases[i].what << ", protocol " << static_cast<int>(protocol);
    }
    // The holder, once, and nobody else.
    ASSERT_EQ(reply.names.size(), 1u);
    EXPECT_EQ(reply.names[0].pid, holder);
    EXPECT_EQ(reply.names[0].name, helpertest::OwnName());
  }
}

TEST(OwnersProgram, ARequestThatStallsEndsItAndAnIdleOneWaits) {
  struct Stall {
    const char* what;
    std::string bytes;
    bool badRequestReply;
  };
  const Stall stalls[] = {
      {"part of a header", Header(0, 1).substr(0, 5), true},
      {"a header announcing inodes, and nothing after it", Header(0, 1000), false},
      {"some of the inodes announced", Header(1, 1000) + std::string(80, '\x01'), false},
  };
  // Started before the stalled helpers and asked last, so it sits without a request for as long as
  // they take.
  HelperProcess idle(PORTLENS_OWNERS_PROGRAM);
  ASSERT_TRUE(idle.Started());
  // Held by pointer because HelperProcess can't be copied. All are started before any is waited
  // for, so their stalls overlap and share one deadline.
  std::vector<std::unique_ptr<HelperProcess>> stalled;
  for (const Stall& stall : stalls) {
    stalled.push_back(std::make_unique<HelperProcess>(PORTLENS_OWNERS_PROGRAM));
    ASSERT_TRUE(stalled.back()->Started());
    ASSERT_TRUE(stalled.back()->Send(stall.bytes));
  }
  // Far longer than the helper waits; its input stays open all along.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Milliseconds until the shared deadline, never negative, so a late helper gets a wait of 0.
  auto left = [&deadline] {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<int64_t>(0, ms.count()));
  };
  for (size_t i = 0; i < stalled.size(); ++i) {
    const std::string output = stalled[i]->ReadUntilClosed(left());
    // Even with the deadline used up, a helper that has closed its output gets kWaitMs to exit.
    const int status = stalled[i]->WaitForExit(std::max(left(), kWaitMs));
    ASSERT_NE(status, -1) << stalls[i].what << ": still waiting";
    ASSERT_TRUE(WIFEXITED(status)) << stalls[i].what << ": status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 2) << stalls[i].what;
    EXPECT_EQ(output, stalls[i].badRequestReply ? wire::EncodeBadRequest() : "") << stalls[i].what;
  }
  // One that was asked nothing all that time still answers.
  EXPECT_EQ(Ask(&idle, wire::Protocol::kTcp, {0}).owners, std::vector<uint32_t>{0});
}

TEST(OwnersProgram, KeepsOnlyItsTwoCapabilitiesAndNoInheritedDescriptors) {
  // An open descriptor without close-on-exec, as a careless parent leaves.
  const int stray = ::dup2(STDERR_FILENO, 40);
  ASSERT_EQ(stray, 40);
  helpertest::Launch launch;
  launch.extraFd = stray;
  HelperProcess helper(PORTLENS_OWNERS_PROGRAM, launch);
  ::close(stray);
  ASSERT_TRUE(helper.Started());
  // Once it has answered, it has set itself up.
  Ask(&helper, wire::Protocol::kTcp, {0});

  // Bit 2 (0x4) and bit 19 (0x80000) together make 0x80004, printed as /proc prints it, in 16 hex
  // digits.
  const std::string kept = "0000000000080004";  // CAP_DAC_READ_SEARCH | CAP_SYS_PTRACE
  EXPECT_EQ(helpertest::StatusField(helper.Pid(), "NoNewPrivs"), "1");
  EXPECT_EQ(helpertest::StatusField(helper.Pid(), "CapInh"), "0000000000000000");
  EXPECT_EQ(helpertest::StatusField(helper.Pid(), "CapAmb"), "0000000000000000");
  for (const char* set : {"CapPrm", "CapEff"}) {
    const uint64_t caps = std::stoull(helpertest::StatusField(helper.Pid(), set), nullptr, 16);
    // No bit outside the two may be set. Run without root the helper may hold neither, so the
    // exact value is required of root alone.
    EXPECT_EQ(caps & ~0x80004ull, 0u) << set;
    if (::geteuid() == 0) {
      EXPECT_EQ(caps, 0x80004ull) << set;
    }
  }
  // Root may change the bounding set, and does.
  if (::geteuid() == 0) {
    EXPECT_EQ(helpertest::StatusField(helper.Pid(), "CapBnd"), kept);
  }

  std::vector<std::string> fds;
  if (platform::ProcKernelReader().ListDir(std::to_string(helper.Pid()) + "/fd", &fds)) {
    const std::set<std::string> open(fds.begin(), fds.end());
    for (const std::string& fd : open) EXPECT_TRUE(fd == "0" || fd == "1" || fd == "2") << "descriptor " << fd;
    EXPECT_EQ(open.count("40"), 0u);
  } else {
    // Not dumpable: only a privileged test can look inside.
    EXPECT_NE(::geteuid(), 0u);
  }
}

TEST(OwnersProgram, NamesAnotherUsersSocketOwnerOnlyWithItsCapabilities) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the helper as another user";
  // This process (root) holds the sockets; the helper runs as nobody from a
  // copy nobody may execute.
  helpertest::HeldFiles held;
  ASSERT_TRUE(held.Ready());
  // An array, since mkdtemp writes the final name over the X's. It creates the directory with mode
  // 0700, which another user can't enter until the chmod below.
  char dir[] = "/tmp/portlens-owners-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string copy = std::string(dir) + "/portlens-owners";
  {
    std::ifstream in(PORTLENS_OWNERS_PROGRAM, std::ios::binary);
    // The inner scope closes this stream before the launch; Linux refuses to execute a file that
    // is still open for writing. Copying the bytes also leaves any file capabilities behind, so
    // the launch settings decide what the helper holds.
    std::ofstream out(copy, std::ios::binary);
    out << in.rdbuf();
  }
  ::chmod(dir, 0755);
  ::chmod(copy.c_str(), 0755);
  const uint32_t self = static_cast<uint32_t>(::getpid());
  for (bool capable : {false, true}) {
    helpertest::Launch launch;
    launch.asNobody = true;
    launch.withReadCapabilities = capable;
    HelperProcess helper(copy, launch);
    ASSERT_TRUE(helper.Started());
    const wire::Reply reply = Ask(&helper, wire::Protocol::kTcp, {held.TcpInode(), held.PipeInode()});
    // Without the capabilities the socket's owner is reported as 0, like an inode with no owner,
    // and the request still succeeds. The pipe gets 0 in both runs.
    EXPECT_EQ(reply.owners, (std::vector<uint32_t>{capable ? self : 0, 0})) << "capable " << capable;
    EXPECT_EQ(reply.names.size(), capable ? 1u : 0u);
    if (capable && !reply.names.empty()) {
      EXPECT_EQ(reply.names[0].name, helpertest::OwnName());
    }
    // The first number of the Uid line is the real user id; 65534 is nobody, which shows the
    // helper really ran as another user.
    EXPECT_EQ(helpertest::StatusField(helper.Pid(), "Uid").substr(0, 5), "65534");
  }
  ::unlink(copy.c_str());
  ::rmdir(dir);
}

}  // namespace
