#include "platform/linux/socket_owners.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "memory_kernel_reader.h"
#include "owner_cache_fixture.h"
#include "platform/linux/process_list.h"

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

namespace {

class OwnerCacheTest : public endpoint_test::OwnerCacheFixture<> {
 protected:
  void SetUp() override {
    Process(1, 1);  // init: with it listed, every process is seen
    Process(42, 100);
    Process(900, 100);
    Process(1000, 100);
    reader.AddLink("42/fd/0", "/dev/null");
    reader.AddLink("42/fd/9", "socket:[503]");
    reader.AddLink("900/fd/5", "socket:[502]");
    reader.AddLink("1000/fd/3", "socket:[501]");
    reader.AddLink("1000/fd/4", "socket:[502]");
  }
};

// A steady machine costs no link reads but one for the socket that two
// processes share: its owner may have let go of it in place.
TEST_F(OwnerCacheTest, SteadyMachineReadsOnlyTheSharedOwnersLink) {
  SocketOwnerResolver owners(reader);
  auto first = owners.Resolve({501, 502, 503});
  EXPECT_GT(owners.LastStats().linksRead, 0u);
  int reads = reader.LinkReads();
  for (int tick = 0; tick < 10; ++tick) {
    EXPECT_EQ(owners.Resolve({501, 502, 503}), first);
    EXPECT_EQ(owners.LastStats().ownersChecked, 1u);
  }
  EXPECT_EQ(reader.LinkReads(), reads + 10);
  // Once it left the table, its descriptor is read once more (it may hold
  // another socket by now), and then nothing.
  owners.Resolve({501, 503});
  int unshared = reader.LinkReads();
  for (int tick = 0; tick < 10; ++tick) owners.Resolve({501, 503});
  EXPECT_EQ(reader.LinkReads(), unshared);
}

// Where the reader offers every process's descriptors in one pass, a first
// request reads no descriptor on its own, and from then on the cache does
// what it does without the pass: here with a process that can't be read.
TEST_F(OwnerCacheTest, FirstRequestTakesEveryProcessFromOnePass) {
  reader.AddFile("1200/stat", endpoint_test::Stat(1200, 100));
  reader.AddUnreadableDir("1200/fd");
  const std::vector<uint64_t> asked = {501, 502, 503};
  const std::unordered_map<uint64_t, uint32_t> expected = {{501, 1000}, {502, 900}, {503, 42}};

  reader.onePass = true;
  SocketOwnerResolver passed(reader);
  EXPECT_EQ(passed.Resolve(asked), expected);
  EXPECT_EQ(reader.OnePassReads(), 1);
  EXPECT_EQ(reader.LinkReads(), 0);

  reader.onePass = false;
  SocketOwnerResolver listed(reader);
  EXPECT_EQ(listed.Resolve(asked), expected);
  reader.onePass = true;
  for (int tick = 0; tick < 3; ++tick) {
    EXPECT_EQ(passed.Resolve(asked), expected);
    EXPECT_EQ(listed.Resolve(asked), expected);
    EXPECT_EQ(passed.LastStats().ownersChecked, listed.LastStats().ownersChecked);
    EXPECT_GT(passed.LastStats().ownersChecked, 0u) << "with a process unseen, every owner is checked";
  }
  EXPECT_EQ(reader.OnePassReads(), 1);
}

TEST_F(OwnerCacheTest, NewConnectionInExistingProcessIsNamedAtOnce) {
  SocketOwnerResolver owners(reader);
  owners.Resolve({501, 502, 503});
  reader.AddLink("1000/fd/7", "socket:[601]");
  int reads = reader.LinkReads();
  auto now = owners.Resolve({501, 502, 503, 601});
  EXPECT_EQ(now.at(601), 1000u);
  EXPECT_EQ(owners.LastStats().ownersChecked, 1u) << "the shared socket's owner";
  // Only the new descriptor and the shared socket's owner were read.
  EXPECT_EQ(reader.LinkReads() - reads, 2);
  ExpectFresh(owners, {501, 502, 503, 601});
}

TEST_F(OwnerCacheTest, ReusedPidIsNotTheOwner) {
  SocketOwnerResolver owners(reader);
  EXPECT_EQ(owners.Resolve({502, 503}).at(502), 900u);
  // 900 exits; a new process gets pid 900 and holds a socket of its own. The
  // shared socket 502 is now held by 1000 alone.
  reader.Remove("900");
  Process(900, 555);
  reader.AddLink("900/fd/5", "socket:[777]");
  auto now = owners.Resolve({502, 503});
  EXPECT_EQ(now.at(502), 1000u);
  ExpectFresh(owners, {502, 503});

  // Same pid reused while the old owner's socket is gone with it.
  reader.Remove("42");
  Process(42, 999);
  reader.AddLink("42/fd/9", "pipe:[1]");
  now = owners.Resolve({502, 503});
  EXPECT_EQ(now.count(503), 0u);
}

TEST_F(OwnerCacheTest, ClosedDescriptorPassesOwnershipOn) {
  SocketOwnerResolver owners(reader);
  EXPECT_EQ(owners.Resolve({501, 502}).at(502), 900u);
  // The lower holder closes its copy; the socket stays with 1000.
  reader.Remove("900/fd/5");
  EXPECT_EQ(owners.Resolve({501, 502}).at(502), 1000u);
  ExpectFresh(owners, {501, 502});
}

TEST_F(OwnerCacheTest, ReusedDescriptorNumberIsReadAgain) {
  SocketOwnerResolver owners(reader);
  owners.Resolve({501, 502, 503});
  // 1000 closes 501 and gets the same descriptor number for a new socket.
  reader.AddLink("1000/fd/3", "socket:[888]");
  auto now = owners.Resolve({502, 503, 888});
  EXPECT_EQ(now.at(888), 1000u);
  ExpectFresh(owners, {502, 503, 888});
}

TEST_F(OwnerCacheTest, KindsOfRequestKeepTheirOwnSockets) {
  SocketOwnerResolver owners(reader);
  owners.Resolve({501, 502}, 0);
  owners.Resolve({503}, 1);
  int reads = reader.LinkReads();
  EXPECT_EQ(owners.Resolve({501, 502}, 0).size(), 2u);
  EXPECT_EQ(owners.Resolve({503}, 1).at(503), 42u);
  EXPECT_EQ(reader.LinkReads(), reads + 1) << "only the shared socket's owner";
}

TEST_F(OwnerCacheTest, RandomChurnAlwaysMatchesAFreshRead) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    SetUp();
    reader.onePass = seed % 2 == 0;
    SocketOwnerResolver owners(reader);
    std::vector<std::string> links = {"42/fd/9", "900/fd/5", "1000/fd/3", "1000/fd/4"};
    std::map<std::string, uint64_t> inodeOf = {
        {"42/fd/9", 503}, {"900/fd/5", 502}, {"1000/fd/3", 501}, {"1000/fd/4", 502}};
    uint64_t nextInode = 2000;
    uint64_t startTime = 200;
    unsigned state = seed;
    auto rnd = [&state](unsigned n) {
      state = state * 1103515245u + 12345u;
      return (state >> 16) % n;
    };
    const uint32_t pids[] = {42, 900, 1000, 1500};
    for (int step = 0; step < 60; ++step) {
      switch (rnd(4)) {
        case 0: {  // a process opens a socket on a free descriptor
          uint32_t pid = pids[rnd(4)];
          if (pid == 1500) Process(1500, startTime);
          std::string link = std::to_string(pid) + "/fd/" + std::to_string(10 + step);
          reader.AddLink(link, "socket:[" + std::to_string(nextInode) + "]");
          inodeOf[link] = nextInode++;
          links.push_back(link);
          break;
        }
        case 1:  // a descriptor is closed
          if (!links.empty()) {
            size_t k = rnd(static_cast<unsigned>(links.size()));
            reader.Remove(links[k]);
            inodeOf.erase(links[k]);
            links.erase(links.begin() + static_cast<std::ptrdiff_t>(k));
          }
          break;
        case 2: {  // a process ends and its pid comes back as a new one
          uint32_t pid = pids[rnd(4)];
          std::string prefix = std::to_string(pid) + "/";
          reader.Remove(std::to_string(pid));
          Process(pid, ++startTime);
          for (size_t k = links.size(); k-- > 0;) {
            if (links[k].compare(0, prefix.size(), prefix) == 0) {
              inodeOf.erase(links[k]);
              links.erase(links.begin() + static_cast<std::ptrdiff_t>(k));
            }
          }
          break;
        }
        default:  // a socket is shared with another process
          if (!links.empty()) {
            uint64_t inode = inodeOf[links[rnd(static_cast<unsigned>(links.size()))]];
            uint32_t pid = pids[rnd(3)];
            std::string link = std::to_string(pid) + "/fd/" + std::to_string(100 + step);
            reader.AddLink(link, "socket:[" + std::to_string(inode) + "]");
            inodeOf[link] = inode;
            links.push_back(link);
          }
      }
      std::vector<uint64_t> alive;
      for (const auto& entry : inodeOf) alive.push_back(entry.second);
      alive.push_back(424242);  // a socket nobody readable holds
      ExpectFresh(owners, alive);
    }
  }
}

// The owner search tells which processes are kernel threads; names read with
// that knowledge are those a list read without it gives, also when the pid
// is by now another process or the kernel had to escape the command.
TEST(SocketOwners, KernelThreadNamesAreThoseOfAPlainRead) {
  struct Case {
    const char* what;
    std::string stat;  // of pid 7 when the names are read
    const char* comm;
    const char* exe;  // null: no link
    const char* name;
  };
  const auto stat = [](const std::string& command, const char* flags) {
    return "7 (" + command + ") S 2 0 0 0 -1 " + flags + " 0 0 0 0 0 0 0 0 20 0 1 0 50 0 0\n";
  };
  const Case cases[] = {
      {"kernel thread", stat("kworker/0:1-events", "2129984"), "kworker/0:1-events\n", nullptr, "kworker/0:1-events"},
      {"pid taken by a program", stat("later", "4194560"), "later\n", "/usr/bin/later-program", "later-program"},
      {"escaped command", stat("a\\nb", "2129984"), "a\nb\n", nullptr, "a\nb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto reader = std::make_shared<MemoryKernelReader>();
    reader->AddFile("1/stat", endpoint_test::Stat(1, 1));
    reader->AddLink("1/fd/3", "socket:[501]");
    reader->AddFile("7/stat", stat("kworker/0:1-events", "2129984"));
    reader->AddDir("7/fd");
    SocketOwnerResolver owners(*reader);
    owners.Resolve({501});
    ASSERT_EQ(owners.KernelThreads(), (std::vector<bool>{false, true}));

    reader->AddFile("7/stat", c.stat);
    reader->AddFile("7/comm", c.comm);
    if (c.exe != nullptr) reader->AddLink("7/exe", c.exe);
    auto hinted = platform::ProcessList::OnDemand(reader, owners.Processes(), {}, owners.KernelThreads());
    auto plain = platform::ProcessList::OnDemand(reader, owners.Processes());
    ASSERT_NE(hinted->At(1), nullptr);
    ASSERT_NE(plain->At(1), nullptr);
    EXPECT_EQ(hinted->At(1)->name, c.name);
    EXPECT_EQ(plain->At(1)->name, c.name);
    EXPECT_EQ(hinted->At(1)->ppid, plain->At(1)->ppid);
    EXPECT_EQ(hinted->At(1)->threads, plain->At(1)->threads);
  }
}

}  // namespace
