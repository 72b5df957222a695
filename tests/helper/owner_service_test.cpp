#include "helper/owner_service.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <map>
#include <string>

#include "memory_kernel_reader.h"
#include "sock_diag_builder.h"

namespace {

namespace wire = platform::ownerwire;
using endpoint_test::Entry;
using endpoint_test::MemoryKernelReader;
using endpoint_test::SockDiagBuilder;

std::string StatLine(uint32_t pid, const std::string& command) {
  return std::to_string(pid) + " (" + command + ") S 1 1 1 0 -1 4194560 0 0 0 0 0 0 0 0 20 0 1 0 100 0 0\n";
}

std::map<uint32_t, std::string> Names(const wire::Reply& reply) {
  std::map<uint32_t, std::string> names;
  for (const wire::OwnerName& owner : reply.names) names[owner.pid] = owner.name;
  return names;
}

// Counts the reads of descriptor links, apart from the executable links
// that names are read from.
class CountingReader : public MemoryKernelReader {
 public:
  bool ReadLink(const std::string& path, std::string* target) const override {
    if (path.find("/fd/") != std::string::npos) ++descriptorReads;
    return MemoryKernelReader::ReadLink(path, target);
  }
  mutable int descriptorReads = 0;
};

// The kernel lists TCP 501 (IPv4) and 502 (IPv6), 505 (IPv4, held by no
// descriptor: in flight, or the kernel's own), and UDP 503. 504 is a unix
// socket, which no inet dump lists.
class OwnerServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AddProcess(42, "/usr/sbin/sshd", "sshd");
    reader.AddLink("42/fd/3", "socket:[501]");
    reader.AddLink("42/fd/4", "pipe:[777]");
    reader.AddLink("42/fd/5", "/var/log/secret.log");
    reader.AddLink("42/fd/6", "socket:[504]");
    // A pipe with the same number as a socket: only the socket counts.
    AddProcess(7, "", "pipeholder");
    reader.AddLink("7/fd/0", "pipe:[501]");
    // No readable executable: the command name stands in.
    AddProcess(300, "", "kworker-ish");
    reader.AddLink("300/fd/9", "socket:[502]");
    reader.AddLink("300/fd/10", "socket:[503]");
    AddProcess(55, "/usr/bin/quiet", "quiet");
    reader.AddLink("55/fd/1", "anon_inode:[eventfd]");

    Dump(AF_INET, IPPROTO_TCP,
         SockDiagBuilder()
             .Socket(Entry(TCP_LISTEN, "0.0.0.0", 22, "0.0.0.0", 0, 501))
             .Socket(Entry(TCP_ESTABLISHED, "127.0.0.1", 40000, "127.0.0.1", 22, 505))
             .Done());
    Dump(AF_INET6, IPPROTO_TCP, SockDiagBuilder().Socket(Entry(TCP_LISTEN, "::", 443, "::", 0, 502)).Done());
    Dump(AF_INET, IPPROTO_UDP, SockDiagBuilder().Socket(Entry(TCP_CLOSE, "0.0.0.0", 53, "0.0.0.0", 0, 503)).Done());
    Dump(AF_INET6, IPPROTO_UDP, SockDiagBuilder().Done());
  }
  void AddProcess(uint32_t pid, const std::string& exe, const std::string& comm) {
    const std::string dir = std::to_string(pid) + "/";
    if (!exe.empty()) reader.AddLink(dir + "exe", exe);
    reader.AddFile(dir + "comm", comm + "\n");
    reader.AddFile(dir + "stat", StatLine(pid, comm));
  }
  void Dump(int family, int protocol, const SockDiagBuilder& reply) {
    reader.QueueDump(family, protocol, MemoryKernelReader::Dump{0, reply.Bytes()});
  }
  CountingReader reader;
};

TEST_F(OwnerServiceTest, NamesOnlyTheOwnersOfTheSocketsAsked) {
  helper::OwnerService service(reader);
  const wire::Reply reply = service.Answer(wire::Protocol::kTcp, {501, 0, 502, 501});
  EXPECT_EQ(reply.status, wire::Status::kOk);
  EXPECT_EQ(reply.owners, (std::vector<uint32_t>{42, 0, 300, 42}));
  // Each owner once; nobody else (7 and 55 hold no socket asked for).
  EXPECT_EQ(Names(reply), (std::map<uint32_t, std::string>{{42, "sshd"}, {300, "kworker-ish"}}));
  EXPECT_EQ(reply.names.size(), 2u);
}

TEST_F(OwnerServiceTest, AnswersOnlyForTheKernelsEndpointsOfTheRequestsProtocol) {
  struct Case {
    const char* what;
    uint64_t inode;
    uint32_t tcp;
    uint32_t udp;
  };
  const Case cases[] = {
      {"IPv4 TCP listener", 501, 42, 0},    {"IPv6 TCP listener", 502, 300, 0},
      {"UDP socket", 503, 0, 300},          {"unix socket", 504, 0, 0},
      {"endpoint nobody holds", 505, 0, 0}, {"pipe", 777, 0, 0},
      {"made-up number", 12345, 0, 0},      {"beyond any socket inode", uint64_t{1} << 40, 0, 0},
  };
  std::vector<uint64_t> inodes;
  for (const Case& c : cases) inodes.push_back(c.inode);
  helper::OwnerService service(reader);
  for (auto protocol : {wire::Protocol::kTcp, wire::Protocol::kUdp, wire::Protocol::kTcp}) {
    const wire::Reply reply = service.Answer(protocol, inodes);
    ASSERT_EQ(reply.owners.size(), inodes.size());
    for (size_t i = 0; i < inodes.size(); ++i) {
      const uint32_t expected = protocol == wire::Protocol::kTcp ? cases[i].tcp : cases[i].udp;
      EXPECT_EQ(reply.owners[i], expected) << cases[i].what << ", protocol " << static_cast<int>(protocol);
    }
    // Names come for the owners given, and for nobody else.
    for (const auto& [pid, name] : Names(reply)) {
      EXPECT_NE(std::find(reply.owners.begin(), reply.owners.end(), pid), reply.owners.end()) << pid;
    }
  }
}

TEST_F(OwnerServiceTest, WithoutTheKernelsListNothingIsAnswered) {
  // No dump to be had (netlink refused): nothing can show a socket is an
  // endpoint, so nothing is named.
  MemoryKernelReader bare;
  bare.AddFile("42/stat", StatLine(42, "sshd"));
  bare.AddLink("42/fd/3", "socket:[501]");
  helper::OwnerService service(bare);
  const wire::Reply reply = service.Answer(wire::Protocol::kTcp, {501});
  EXPECT_EQ(reply.owners, std::vector<uint32_t>{0});
  EXPECT_TRUE(reply.names.empty());
  EXPECT_EQ(bare.LinkReads(), 0);
}

TEST_F(OwnerServiceTest, WorkIsBoundedByTheEndpointsNotByWhatIsAskedOrHeld) {
  // Every process can be seen (init is there), so known owners need no
  // check; the asker holds many descriptors that aren't sockets.
  AddProcess(1, "/sbin/init", "init");
  reader.AddLink("1/fd/0", "/dev/null");
  AddProcess(1000, "/usr/bin/asker", "asker");
  for (int fd = 0; fd < 400; ++fd) reader.AddLink("1000/fd/" + std::to_string(fd), "/tmp/file" + std::to_string(fd));
  helper::OwnerService service(reader);
  // Asking for nothing the kernel lists as an endpoint reads no descriptor,
  // not even on a first request.
  EXPECT_EQ(service.Answer(wire::Protocol::kTcp, {504, 777, 12345, 503}).owners, (std::vector<uint32_t>{0, 0, 0, 0}));
  EXPECT_EQ(reader.descriptorReads, 0);

  ASSERT_EQ(service.Answer(wire::Protocol::kTcp, {501, 505}).owners, (std::vector<uint32_t>{42, 0}));
  const int firstRead = reader.descriptorReads;
  // Then, with nothing changed on the machine: an endpoint nobody holds
  // asked now and then, made-up numbers, duplicates and requests of the
  // other protocol read no descriptor again.
  const std::vector<std::pair<wire::Protocol, std::vector<uint64_t>>> requests = {
      {wire::Protocol::kTcp, {505}},
      {wire::Protocol::kTcp, {12345}},
      {wire::Protocol::kTcp, {505, 505, 505, 505, 505, 505}},
      {wire::Protocol::kTcp, {}},
      {wire::Protocol::kTcp, {505, 12346}},
      {wire::Protocol::kTcp, {0}},
      {wire::Protocol::kTcp, {501, 505}},
      {wire::Protocol::kTcp, {99999, 505}},
  };
  for (int round = 0; round < 3; ++round) {
    for (const auto& [protocol, inodes] : requests) {
      const wire::Reply reply = service.Answer(protocol, inodes);
      for (size_t i = 0; i < inodes.size(); ++i) EXPECT_EQ(reply.owners[i], inodes[i] == 501 ? 42u : 0u);
    }
  }
  EXPECT_EQ(reader.descriptorReads - firstRead, 0);
}

TEST_F(OwnerServiceTest, NamesAreReadForEveryReply) {
  helper::OwnerService service(reader);
  EXPECT_EQ(Names(service.Answer(wire::Protocol::kTcp, {501})).at(42), "sshd");
  // exec under a new name between two requests
  reader.AddLink("42/exe", "/usr/sbin/sshd-session");
  EXPECT_EQ(Names(service.Answer(wire::Protocol::kTcp, {501})).at(42), "sshd-session");
}

TEST_F(OwnerServiceTest, AnOwnerGoneBeforeItIsNamedHasNoName) {
  helper::OwnerService service(reader);
  ASSERT_EQ(service.Answer(wire::Protocol::kUdp, {503}).owners, std::vector<uint32_t>{300});
  // Its descriptors are still known, but its files are gone.
  reader.Remove("300/stat");
  reader.Remove("300/comm");
  const wire::Reply reply = service.Answer(wire::Protocol::kUdp, {503});
  for (const wire::OwnerName& owner : reply.names) EXPECT_NE(owner.pid, 300u);
}

}  // namespace
