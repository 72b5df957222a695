// Process lists read one entry at a time, the entry cache behind the
// snapshots, and the live reader's listings.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/kernel_reader.h"
#include "platform/linux/process_entry_cache.h"
#include "platform/linux/process_list.h"
#include "tests/linux/process_fixture.h"

namespace {

using platform::ProcessDirEntry;
using platform::ProcessEntryCache;
using platform::ProcessList;

std::vector<ProcessDirEntry> Listing(const platform::KernelReader& reader) {
  std::vector<ProcessDirEntry> processes;
  EXPECT_TRUE(reader.ListProcesses(&processes));
  return processes;
}

TEST(ProcessListOnDemand, ReadsEntriesAsTheWholeListWould) {
  auto reader = proctest::TreeReader("proc-names");
  auto whole = ProcessList::Read(*reader);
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
  listing.push_back(ProcessDirEntry{4000, 0});  // listed, then gone
  auto lazy = ProcessList::OnDemand(reader, listing);
  EXPECT_EQ(lazy->PidAt(lazy->Size() - 1), 4000u);
  EXPECT_EQ(lazy->At(lazy->Size() - 1), nullptr);
  ASSERT_NE(lazy->At(0), nullptr);
  EXPECT_EQ(lazy->At(0)->pid, 1u);
}

TEST(ProcessEntryCache, MatchesByPidInodeAndAge) {
  ProcessEntryCache cache;
  platform::ProcessListEntry entry;
  entry.pid = 7;
  entry.name = "seven";
  cache.Store(entry, 70, 1000);
  int64_t readNs = 0;
  ASSERT_NE(cache.Find(7, 70, 1500, 600, &readNs), nullptr);
  EXPECT_EQ(readNs, 1000);
  EXPECT_EQ(cache.Find(7, 70, 2000, 600, &readNs), nullptr) << "too old";
  EXPECT_EQ(cache.Find(7, 71, 1500, 600, &readNs), nullptr) << "another process with the pid";
  EXPECT_EQ(cache.Find(7, 0, 1500, 600, &readNs), nullptr) << "no identity";
  cache.Store(entry, 0, 1000);
  cache.Keep({ProcessDirEntry{7, 71}});
  EXPECT_EQ(cache.Size(), 0u) << "the pid now names another process";
}

// A list with a cache takes an entry from it while it is young enough and
// reads it again once it isn't.
TEST(ProcessListOnDemand, TakesYoungEntriesFromTheCache) {
  auto reader = proctest::TreeReader("proc-names");
  ProcessEntryCache cache;
  platform::ProcessListEntry stale;
  stale.pid = 120;
  stale.name = "from the cache";
  std::vector<ProcessDirEntry> listing = {{120, 5}};
  auto list = ProcessList::OnDemand(reader, listing, &cache);
  cache.Store(stale, 5, std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch()).count());
  ASSERT_NE(list->At(0, ProcessEntryCache::kPassedOverAgeNs), nullptr);
  EXPECT_EQ(list->At(0, ProcessEntryCache::kPassedOverAgeNs)->name, "from the cache");
  ASSERT_NE(list->At(0, -1), nullptr);
  EXPECT_EQ(list->At(0, -1)->name, "my tool v2 (beta)") << "read afresh when it must be newer";
}

// A fixture tree that counts reads of process 120's stat file.
class StatCountingReader : public platform::FixtureKernelReader {
 public:
  using FixtureKernelReader::FixtureKernelReader;
  bool ReadFile(const std::string& path, std::string* contents) const override {
    if (path == "120/stat") ++statReads;
    return FixtureKernelReader::ReadFile(path, contents);
  }
  mutable int statReads = 0;
};

// The entry a lookup stops at must carry a name read for this refresh; the
// rest of a process seen in the last seconds is taken from the cache, since
// the stat file costs the kernel far more than the name.
TEST(ProcessListOnDemand, KnownProcessHasOnlyItsNameReadAgain) {
  struct Case {
    int64_t ageNs;
    bool statRead;
    uint32_t ppid;
  };
  const int64_t second = 1'000'000'000;
  for (const Case& c : {Case{second / 2, false, 77}, Case{3 * second, true, 1}}) {
    auto reader = std::make_shared<StatCountingReader>(proctest::TreeDir("proc-names"));
    ProcessEntryCache cache;
    platform::ProcessListEntry earlier;
    earlier.pid = 120;
    earlier.ppid = 77;
    earlier.name = "before its exec";
    const int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    cache.Store(earlier, 5, now - c.ageNs);
    auto list = ProcessList::OnDemand(reader, {{120, 5}}, &cache);
    const platform::ProcessListEntry* entry = list->At(0, ProcessEntryCache::kNamingAgeNs);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->name, "my tool v2 (beta)") << c.ageNs;
    EXPECT_EQ(entry->ppid, c.ppid) << c.ageNs;
    EXPECT_EQ(reader->statReads, c.statRead ? 1 : 0) << c.ageNs;
    // The fresh name is what the next table's lookups find.
    int64_t readNs = 0;
    const platform::ProcessListEntry* cached = cache.Find(120, 5, now, ProcessEntryCache::kNamingAgeNs, &readNs);
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->name, "my tool v2 (beta)");
  }
}

TEST(LiveProcKernelReader, ListsProcessesWithInodesAndReadsDescriptors) {
  platform::ProcKernelReader live;
  std::vector<ProcessDirEntry> processes = Listing(live);
  const uint32_t self = static_cast<uint32_t>(getpid());
  auto it = std::find_if(processes.begin(), processes.end(), [self](const ProcessDirEntry& p) { return p.pid == self; });
  ASSERT_NE(it, processes.end());
  EXPECT_NE(it->inode, 0u);
  EXPECT_TRUE(std::is_sorted(processes.begin(), processes.end(),
                             [](const ProcessDirEntry& a, const ProcessDirEntry& b) { return a.pid < b.pid; }));

  int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::string target;
  ASSERT_TRUE(live.ReadDescriptorLinks(self, {static_cast<uint32_t>(fd)},
                                       [&](uint32_t, std::string_view t, bool) { target = std::string(t); }));
  EXPECT_EQ(target, "/dev/null");
  bool listed = false;
  EXPECT_TRUE(live.ReadDescriptors(
      self, [fd](uint32_t n) { return n == static_cast<uint32_t>(fd); },
      [&](uint32_t n, std::string_view t, bool read) {
        if (n == static_cast<uint32_t>(fd)) listed = read && t == "/dev/null";
      }));
  EXPECT_TRUE(listed);
  close(fd);
  EXPECT_FALSE(live.ReadDescriptorLinks(self, {999999}, [](uint32_t, std::string_view, bool) {})) << "no such descriptor";
}

TEST(FixtureKernelReader, GivesNoInodes) {
  auto reader = proctest::TreeReader("proc-names");
  for (const ProcessDirEntry& process : Listing(*reader)) EXPECT_EQ(process.inode, 0u) << process.pid;
}

}  // namespace
