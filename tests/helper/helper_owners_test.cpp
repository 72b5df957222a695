// The owner path with the helper wired in: owners and names from the helper,
// the layer's own reads where it can't answer, and never for fixture trees.
#include "platform/linux/helper_owners.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "held_files.h"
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
  HelperOwners helper(reader, PORTLENS_OWNERS_PROGRAM, HelperOwners::Use::kAlways);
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
  HelperOwners helper(reader, broken, HelperOwners::Use::kAlways);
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

TEST(HelperOwners, AProcessListShowsTheHelpersNames) {
  auto fixture = std::make_shared<platform::FixtureKernelReader>(std::string(PORTLENS_TEST_DATA) + "/proc-names");
  std::vector<platform::ProcessDirEntry> listing;
  ASSERT_TRUE(fixture->ListProcesses(&listing));
  auto list = platform::ProcessList::OnDemand(fixture, listing, {{1, "told-by-helper"}, {999999, "gone"}});
  bool sawOne = false, sawOther = false;
  for (size_t i = 0; i < list->Size(); ++i) {
    const platform::ProcessListEntry* entry = list->At(i);
    if (entry == nullptr) continue;  // a process without a stat file
    if (entry->pid == 1) {
      sawOne = true;
      EXPECT_EQ(entry->name, "told-by-helper");
    } else if (entry->pid == 120) {
      sawOther = true;
      EXPECT_EQ(entry->name, "my tool v2 (beta)");
    }
    EXPECT_NE(entry->pid, 999999u);
  }
  EXPECT_TRUE(sawOne && sawOther);
}

}  // namespace
