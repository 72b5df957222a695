// The owner path with the helper wired in: owners and names from the helper,
// the layer's own reads where it can't answer, and never for fixture trees.
#include "platform/linux/helper_owners.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "held_files.h"
#include "fixture_kernel_reader.h"
#include "platform/linux/endpoint_source.h"
#include "platform/linux/kernel_reader.h"
#include "platform/linux/process_files.h"
#include "platform/linux/process_list.h"
#include "platform/linux/socket_owners.h"

namespace {

using platform::EndpointProtocol;
using platform::EndpointSource;
using platform::GatherStatus;
using platform::HelperOwners;

// Asks the helper whatever this process may read itself.
bool AskAlways(const platform::KernelReader&, const std::string&) { return true; }

// The owner the gathered table gives the socket with this inode; 0 when
// the table doesn't list it.
uint32_t OwnerOf(const std::vector<platform::Ipv4Endpoint>& endpoints, uint64_t inode) {
  for (const platform::Ipv4Endpoint& endpoint : endpoints) {
    if (endpoint.inode == inode) return endpoint.pid;
  }
  return 0;
}

TEST(HelperOwners, TheHelperNamesOwnersAsAFreshReadDoes) {
  helpertest::HeldFiles held;
  ASSERT_TRUE(held.Ready());
  const platform::ProcKernelReader reader;
  platform::SocketOwnerResolver local(reader);
  HelperOwners helper(reader, PORTLENS_OWNERS_PROGRAM, &AskAlways);
  const uint32_t self = static_cast<uint32_t>(::getpid());
  for (EndpointProtocol protocol : {EndpointProtocol::kTcp, EndpointProtocol::kUdp, EndpointProtocol::kTcp}) {
    std::vector<platform::Ipv4Endpoint> endpoints;
    ASSERT_EQ(EndpointSource(reader, local, &helper).Gather(protocol, &endpoints), GatherStatus::kOk);
    ASSERT_TRUE(helper.AnsweredLast());
    const uint64_t inode = protocol == EndpointProtocol::kTcp ? held.TcpInode() : held.UdpInode();
    EXPECT_EQ(OwnerOf(endpoints, inode), self);
    // Every owner the helper gave has the name a fresh read gives now, where
    // the process is still there to be read.
    for (const auto& [pid, name] : helper.LastNames()) {
      std::string fresh;
      if (platform::ReadExecutableName(reader, pid, &fresh)) {
        EXPECT_EQ(name, fresh) << pid;
      }
    }
    EXPECT_EQ(helper.LastNames().at(self), helpertest::OwnName());
  }
  // The layer's own search was never asked.
  EXPECT_EQ(local.LastStats().processesListed, 0u);
}

TEST(HelperOwners, WithoutAnAnswerTheLayerReadsItself) {
  char dir[] = "/tmp/portlens-broken-helper-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string broken = std::string(dir) + "/dies";
  std::ofstream(broken) << "#!/bin/sh\nexit 1\n";
  ::chmod(broken.c_str(), 0755);

  helpertest::HeldFiles held;
  ASSERT_TRUE(held.Ready());
  const platform::ProcKernelReader reader;
  platform::SocketOwnerResolver local(reader);
  HelperOwners helper(reader, broken, &AskAlways);
  std::vector<platform::Ipv4Endpoint> endpoints;
  ASSERT_EQ(EndpointSource(reader, local, &helper).Gather(EndpointProtocol::kTcp, &endpoints), GatherStatus::kOk);
  EXPECT_FALSE(helper.AnsweredLast());
  EXPECT_TRUE(helper.LastNames().empty());
  EXPECT_EQ(OwnerOf(endpoints, held.TcpInode()), static_cast<uint32_t>(::getpid()));
  ::unlink(broken.c_str());
  ::rmdir(dir);
}

TEST(HelperOwners, NeverAskedForAFixtureTree) {
  const platform::FixtureKernelReader fixture(std::string(PORTLENS_TEST_DATA) + "/proc-names");
  HelperOwners helper(fixture, PORTLENS_OWNERS_PROGRAM);
  std::vector<uint32_t> owners = {7};
  EXPECT_FALSE(helper.ResolveOwners({1, 2}, 0, &owners));
  EXPECT_EQ(owners, std::vector<uint32_t>{7});
  EXPECT_FALSE(helper.AnsweredLast());
}

TEST(HelperOwners, OnlyTheLiveProcIsHandedToTheHelper) {
  const auto live = std::make_shared<platform::ProcKernelReader>();
  const auto fixture = std::make_shared<platform::FixtureKernelReader>(std::string(PORTLENS_TEST_DATA) + "/proc-names");
  EXPECT_TRUE(live->ReadsLiveProc());
  EXPECT_FALSE(fixture->ReadsLiveProc());
  EXPECT_FALSE(platform::ProcKernelReader(std::string(PORTLENS_TEST_DATA) + "/proc-names/proc").ReadsLiveProc());
}

TEST(HelperOwners, AProcessListShowsTheHelpersNames) {
  auto fixture = std::make_shared<platform::FixtureKernelReader>(std::string(PORTLENS_TEST_DATA) + "/proc-names");
  std::vector<platform::ProcessDirEntry> listing;
  ASSERT_TRUE(fixture->ListProcesses(&listing));
  // 130 has no stat file: unreadable here, as another user's process is
  // under hidepid. 128 is left to its own files.
  const std::unordered_map<uint32_t, std::string> names = {{1, "told-by-helper"}, {130, "hidden-service"}};
  auto list = platform::ProcessList::OnDemand(fixture, listing, names);
  std::map<uint32_t, std::string> shown;
  for (size_t i = 0; i < list->Size(); ++i) {
    if (const platform::ProcessListEntry* entry = list->At(i)) shown[entry->pid] = entry->name;
  }
  EXPECT_EQ(shown.at(1), "told-by-helper");
  EXPECT_EQ(shown.at(130), "hidden-service");
  EXPECT_EQ(shown.at(120), "my tool v2 (beta)");
  // Without a name from the helper an unreadable process is gone.
  auto plain = platform::ProcessList::OnDemand(fixture, listing);
  for (size_t i = 0; i < plain->Size(); ++i) {
    if (plain->PidAt(i) == 130) {
      EXPECT_EQ(plain->At(i), nullptr);
    }
  }
}

TEST(HelperOwners, NamedProcessesJoinTheListingInPidOrder) {
  std::vector<platform::ProcessDirEntry> listing = {{1, 11}, {5, 55}, {9, 99}};
  platform::AddNamedProcesses({{5, "five"}, {7, "seven"}, {12, "twelve"}}, &listing);
  std::vector<std::pair<uint32_t, uint64_t>> got;
  for (const platform::ProcessDirEntry& entry : listing) got.emplace_back(entry.pid, entry.inode);
  EXPECT_EQ(got, (std::vector<std::pair<uint32_t, uint64_t>>{{1, 11}, {5, 55}, {7, 0}, {9, 99}, {12, 0}}));
}

}  // namespace
