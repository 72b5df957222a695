#include "helper/owner_service.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "memory_kernel_reader.h"

namespace {

namespace wire = platform::ownerwire;
using endpoint_test::MemoryKernelReader;

std::string StatLine(uint32_t pid, const std::string& command) {
  return std::to_string(pid) + " (" + command + ") S 1 1 1 0 -1 4194560 0 0 0 0 0 0 0 0 20 0 1 0 100 0 0\n";
}

std::map<uint32_t, std::string> Names(const wire::Reply& reply) {
  std::map<uint32_t, std::string> names;
  for (const wire::OwnerName& owner : reply.names) names[owner.pid] = owner.name;
  return names;
}

class OwnerServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AddProcess(42, "/usr/sbin/sshd", "sshd");
    reader.AddLink("42/fd/3", "socket:[501]");
    reader.AddLink("42/fd/4", "pipe:[777]");
    reader.AddLink("42/fd/5", "/var/log/secret.log");
    // A pipe with the same number as a socket: only the socket counts.
    AddProcess(7, "", "pipeholder");
    reader.AddLink("7/fd/0", "pipe:[501]");
    // No readable executable: the command name stands in.
    AddProcess(300, "", "kworker-ish");
    reader.AddLink("300/fd/9", "socket:[502]");
    reader.AddLink("300/fd/10", "socket:[503]");
    AddProcess(55, "/usr/bin/quiet", "quiet");
    reader.AddLink("55/fd/1", "anon_inode:[eventfd]");
  }
  void AddProcess(uint32_t pid, const std::string& exe, const std::string& comm) {
    const std::string dir = std::to_string(pid) + "/";
    if (!exe.empty()) reader.AddLink(dir + "exe", exe);
    reader.AddFile(dir + "comm", comm + "\n");
    reader.AddFile(dir + "stat", StatLine(pid, comm));
  }
  MemoryKernelReader reader;
};

TEST_F(OwnerServiceTest, NamesOnlyTheOwnersOfTheSocketsAsked) {
  helper::OwnerService service(reader);
  const wire::Reply reply = service.Answer(wire::Protocol::kTcp, {501, 0, 503, 502, 501});
  EXPECT_EQ(reply.status, wire::Status::kOk);
  EXPECT_EQ(reply.owners, (std::vector<uint32_t>{42, 0, 300, 300, 42}));
  // Each owner once, in the order first met; nobody else (7 and 55 hold no
  // socket asked for).
  EXPECT_EQ(Names(reply), (std::map<uint32_t, std::string>{{42, "sshd"}, {300, "kworker-ish"}}));
  EXPECT_EQ(reply.names.size(), 2u);
}

TEST_F(OwnerServiceTest, NeverAnswersForAnythingButASocket) {
  helper::OwnerService service(reader);
  // 777 is a pipe, the others no inode anybody holds as a socket.
  for (auto protocol : {wire::Protocol::kTcp, wire::Protocol::kUdp}) {
    const wire::Reply reply = service.Answer(protocol, {777, 12345, 1});
    EXPECT_EQ(reply.owners, (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_TRUE(reply.names.empty());
  }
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
  ASSERT_EQ(service.Answer(wire::Protocol::kUdp, {502}).owners, std::vector<uint32_t>{300});
  // Its descriptors are still known, but its files are gone.
  reader.Remove("300/stat");
  reader.Remove("300/comm");
  const wire::Reply reply = service.Answer(wire::Protocol::kUdp, {502});
  for (const wire::OwnerName& owner : reply.names) EXPECT_NE(owner.pid, 300u);
}

}  // namespace
