#include "platform/linux/socket_owners.h"

#include <gtest/gtest.h>

#include "memory_kernel_reader.h"

namespace {

using endpoint_test::MemoryKernelReader;
using platform::SocketOwnerResolver;

TEST(SocketOwners, InodeFromLinkTarget) {
  struct Case {
    const char* target;
    uint64_t inode;
  };
  const Case cases[] = {
      {"socket:[12345]", 12345},
      {"socket:[18446744073709551615]", 18446744073709551615ull},
      {"socket:[]", 0},
      {"socket:[12a]", 0},
      {"socket:[12", 0},
      {"socket:12]", 0},
      {"pipe:[12345]", 0},
      {"/dev/null", 0},
      {"anon_inode:[eventpoll]", 0},
      {"", 0},
      {"socket:[123456789012345678901]", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::SocketInodeFromLink(c.target), c.inode) << c.target;
}

class SocketOwnersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Listed in reverse name order, so pid 900 comes before 1000 and 42.
    reader.AddLink("1000/fd/3", "socket:[501]");
    reader.AddLink("1000/fd/4", "socket:[502]");
    reader.AddLink("900/fd/5", "socket:[502]");
    reader.AddLink("42/fd/9", "socket:[503]");
    reader.AddLink("42/fd/0", "/dev/null");
    reader.AddLink("42/fd/1", "pipe:[501]");
    reader.AddLink("1000/fd/6", "socket:[503]");
    reader.AddUnreadableDir("7/fd");  // another user's process
    reader.AddLink("self/fd/3", "socket:[504]");
    reader.AddFile("net/tcp", "");
  }
  MemoryKernelReader reader;
};

TEST_F(SocketOwnersTest, LowestPidHoldingTheSocketOwnsIt) {
  auto owners = SocketOwnerResolver(reader).Resolve({501, 502, 503});
  EXPECT_EQ(owners.at(501), 1000u);
  EXPECT_EQ(owners.at(502), 900u);
  EXPECT_EQ(owners.at(503), 42u);
}

TEST_F(SocketOwnersTest, UnheldSocketsAndInodeZeroHaveNoOwner) {
  // 504 is held only under a non-numeric name, 505 by nobody readable.
  auto owners = SocketOwnerResolver(reader).Resolve({0, 504, 505, 501, 0});
  EXPECT_EQ(owners.size(), 1u);
  EXPECT_EQ(owners.count(0), 0u);
  EXPECT_EQ(owners.at(501), 1000u);
}

TEST_F(SocketOwnersTest, NothingAskedNothingRead) {
  EXPECT_TRUE(SocketOwnerResolver(reader).Resolve({}).empty());
  EXPECT_TRUE(SocketOwnerResolver(reader).Resolve({0, 0}).empty());
}

TEST(SocketOwners, UnreadableProcRootGivesNoOwners) {
  MemoryKernelReader empty;
  EXPECT_TRUE(SocketOwnerResolver(empty).Resolve({1, 2}).empty());
}

}  // namespace
