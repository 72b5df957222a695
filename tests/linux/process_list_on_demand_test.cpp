// Process lists read one entry at a time, and the live reader's listings.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fixture_kernel_reader.h"
#include "platform/linux/kernel_reader.h"
#include "platform/linux/process_list.h"
#include "tests/linux/process_fixture.h"

namespace {

using platform::ProcessDirEntry;
using platform::ProcessList;

// ASSERT_* needs a void function, so a failed listing is only recorded here and the vector goes
// back as the reader left it.
std::vector<ProcessDirEntry> Listing(const platform::KernelReader& reader) {
  std::vector<ProcessDirEntry> processes;
  EXPECT_TRUE(reader.ListProcesses(&processes));
  return processes;
}

TEST(ProcessListOnDemand, ReadsEntriesAsTheWholeListWould) {
  auto reader = proctest::TreeReader("proc-names");
  auto whole = ProcessList::Read(*reader);
  // Size() of an on-demand list counts what was listed, readable or not, and At() gives null for a
  // process that cannot be read. The whole list leaves such processes out, so the nulls are
  // skipped before the names are compared.
  auto lazy = ProcessList::OnDemand(reader, Listing(*reader));
  ASSERT_NE(whole, nullptr);
  std::vector<std::string> names;
  for (size_t i = 0; i < lazy->Size(); ++i) {
    if (const platform::ProcessListEntry* entry = lazy->At(i)) names.push_back(entry->name);
  }
  std::vector<std::string> expected;
  for (size_t i = 0; i < whole->Size(); ++i) expected.push_back((*whole)[i].name);
  EXPECT_EQ(names, expected);
}

TEST(ProcessListOnDemand, ProcessGoneByItsReadIsNull) {
  auto reader = proctest::TreeReader("proc-names");
  std::vector<ProcessDirEntry> listing = Listing(*reader);
  // The tree has no process 4000. PidAt still answers, from the listing alone, while At has to
  // read the process and finds nothing. The entries before it stay readable, even after the last
  // one has failed.
  listing.push_back(ProcessDirEntry{4000, 0});  // listed, then gone
  auto lazy = ProcessList::OnDemand(reader, listing);
  EXPECT_EQ(lazy->PidAt(lazy->Size() - 1), 4000u);
  EXPECT_EQ(lazy->At(lazy->Size() - 1), nullptr);
  ASSERT_NE(lazy->At(0), nullptr);
  EXPECT_EQ(lazy->At(0)->pid, 1u);
}

// A process that execs between two lists: the second list names it anew,
// however soon it comes, and each list reads an entry once.
TEST(ProcessListOnDemand, EveryListReadsItsNamesAnew) {
  class ExecingReader : public platform::FixtureKernelReader {
   public:
    using FixtureKernelReader::FixtureKernelReader;
    // Only the executable link of 120 is made up. Its other files, and every other process, still
    // come from the tree.
    bool ReadLink(const std::string& path, std::string* target) const override {
      if (path != "120/exe") return FixtureKernelReader::ReadLink(path, target);
      ++exeReads;
      *target = exe;
      return true;
    }
    std::string exe = "/usr/bin/before";
    // Mutable because ReadLink is const.
    mutable int exeReads = 0;
  };
  auto reader = std::make_shared<ExecingReader>(proctest::TreeDir("proc-names"));
  // Both lists are given the same pid and the same inode, 5. A name remembered under that pair
  // from the first list would therefore come back in the second as "before".
  auto first = ProcessList::OnDemand(reader, {{120, 5}});
  ASSERT_NE(first->At(0), nullptr);
  EXPECT_EQ(first->At(0)->name, "before");
  reader->exe = "/usr/bin/after";
  EXPECT_EQ(first->At(0)->name, "before") << "one list reads each entry once";
  auto second = ProcessList::OnDemand(reader, {{120, 5}});
  ASSERT_NE(second->At(0), nullptr);
  EXPECT_EQ(second->At(0)->name, "after");
  // Five calls of At(0), three on the first list and two on the second, come to two reads of the
  // link: one for each list.
  EXPECT_EQ(reader->exeReads, 2);
}

TEST(LiveProcKernelReader, ListsProcessesWithInodesAndReadsDescriptors) {
  platform::ProcKernelReader live;
  std::vector<ProcessDirEntry> processes = Listing(live);
  const uint32_t self = static_cast<uint32_t>(getpid());
  auto it =
      std::find_if(processes.begin(), processes.end(), [self](const ProcessDirEntry& p) { return p.pid == self; });
  ASSERT_NE(it, processes.end());
  EXPECT_NE(it->inode, 0u);
  // The comparison is strict, so this checks the order of the pids but would let two equal
  // neighbours pass.
  EXPECT_TRUE(std::is_sorted(processes.begin(), processes.end(),
                             [](const ProcessDirEntry& a, const ProcessDirEntry& b) { return a.pid < b.pid; }));

  int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::string target;
  // The target is copied into a string inside the callback, so the check after the call does not
  // depend on how long the view stays valid.
  ASSERT_TRUE(live.ReadDescriptorLinks(self, {static_cast<uint32_t>(fd)},
                                       [&](uint32_t, std::string_view t, bool) { target = std::string(t); }));
  EXPECT_EQ(target, "/dev/null");
  bool listed = false;
  // The first callback picks the descriptors to read, the second receives the results. The second
  // compares the number again, so the test holds whether or not other descriptors are reported
  // too, and the flag stays false if ours never is.
  EXPECT_TRUE(live.ReadDescriptors(
      self, [fd](uint32_t n) { return n == static_cast<uint32_t>(fd); },
      [&](uint32_t n, std::string_view t, bool read) {
        if (n == static_cast<uint32_t>(fd)) listed = read && t == "/dev/null";
      }));
  EXPECT_TRUE(listed);
  close(fd);
  EXPECT_FALSE(live.ReadDescriptorLinks(self, {999999}, [](uint32_t, std::string_view, bool) {}))
      << "no such descriptor";
}

// The live reader tells sockets from a stat of the descriptor: the same
// inode the link names, and 0 for anything else.
TEST(LiveProcKernelReader, TellsDescriptorSocketsAsTheirLinksDo) {
  platform::ProcKernelReader live;
  const uint32_t self = static_cast<uint32_t>(getpid());
  int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  int file = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(sock, 0);
  ASSERT_GE(file, 0);
  std::map<uint32_t, uint64_t> byStat, byLink;
  const std::vector<uint32_t> fds = {static_cast<uint32_t>(sock), static_cast<uint32_t>(file)};
  // The same two descriptors go through three routes: a stat of given numbers, the text of their
  // links, and a listing with a filter. Each fills its own map from descriptor to inode.
  ASSERT_TRUE(live.ReadDescriptorSocketsAt(self, fds, [&](uint32_t fd, uint64_t inode, bool) { byStat[fd] = inode; }));
  ASSERT_TRUE(live.ReadDescriptorLinks(self, fds, [&](uint32_t fd, std::string_view target, bool) {
    byLink[fd] = platform::SocketInodeFromLink(target);
  }));
  std::map<uint32_t, uint64_t> listed;
  ASSERT_TRUE(live.ReadDescriptorSockets(
      self, [&](uint32_t fd) { return fd == fds[0] || fd == fds[1]; },
      [&](uint32_t fd, uint64_t inode, bool read) {
        if (read) listed[fd] = inode;
      }));
  // The maps hold all that the checks below need, so both descriptors can be closed before
  // anything is compared.
  close(sock);
  close(file);
  // The socket's inode must be non-zero and the file's zero before the maps are compared, or zeros
  // everywhere would count as agreement. Map equality also compares keys, so each route must have
  // reported both descriptors.
  EXPECT_NE(byLink[fds[0]], 0u);
  EXPECT_EQ(byLink[fds[1]], 0u);
  EXPECT_EQ(byStat, byLink);
  EXPECT_EQ(listed, byLink);
  EXPECT_FALSE(live.ReadDescriptorSocketsAt(self, {999999}, [](uint32_t, uint64_t, bool) {})) << "no such descriptor";
}

TEST(FixtureKernelReader, GivesNoInodes) {
  auto reader = proctest::TreeReader("proc-names");
  for (const ProcessDirEntry& process : Listing(*reader)) EXPECT_EQ(process.inode, 0u) << process.pid;
}

}  // namespace
