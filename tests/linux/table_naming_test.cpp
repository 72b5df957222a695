// A table's naming: where each process snapshot's walk starts, that the
// snapshots share one list, and how long a naming stays open.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "platform/kernel/kernel32.h"
#include "platform/linux/reader_session.h"
#include "platform/linux/table_naming.h"
#include "platform/toolhelp/tlhelp32.h"
#include "tests/linux/process_fixture.h"

namespace {

constexpr size_t kNone = platform::TableNaming::kListOrder;
constexpr size_t kOwnerless = platform::TableNaming::kOwnerless;

// The tree's processes in list order.
const std::vector<DWORD> kPids = {1, 2, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 131};

size_t PositionOf(DWORD pid) {
  for (size_t i = 0; i < kPids.size(); ++i) {
    if (kPids[i] == pid) return i;
  }
  return kNone;
}

// The pids a new snapshot's walk shows, in walk order.
std::vector<DWORD> WalkNewSnapshot() {
  std::vector<DWORD> walked;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "no snapshot";
    return walked;
  }
  PROCESSENTRY32 entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    walked.push_back(entry.th32ProcessID);
  }
  EXPECT_TRUE(CloseHandle(snapshot));
  return walked;
}

class TableNamingTest : public proctest::LayerTest {
 protected:
  void SetUp() override { UseTree("proc-names"); }

  static platform::TableNaming Naming(std::vector<uint32_t> owners) {
    return platform::TableNaming(platform::ReaderSession::Get().SharedReader(), std::move(owners), {});
  }
};

TEST_F(TableNamingTest, EachWalkStartsAtTheOwnerWhoseTurnItIs) {
  struct Case {
    const char* what;
    std::vector<uint32_t> owners;
    std::vector<uint32_t> expected;  // then the turns Expect gives
    std::vector<size_t> starts;      // one walk more than there are owners
  };
  const Case cases[] = {
      {"entry order", {125, 1, 131}, {}, {PositionOf(125), 0, PositionOf(131), kNone}},
      {"an owner that is no process", {999, 122}, {}, {kOwnerless, PositionOf(122), kNone}},
      {"no owner", {0, 0, 1}, {}, {kOwnerless, kOwnerless, 0, kNone}},
      {"an owner twice", {2, 2}, {}, {1, 1, kNone}},
      {"expected in another order", {125, 1, 131}, {131, 120}, {PositionOf(131), PositionOf(120), kNone}},
  };
  for (const Case& c : cases) {
    platform::TableNaming naming = Naming(c.owners);
    std::shared_ptr<const platform::ProcessList> list;
    if (!c.expected.empty()) {
      // One walk of the table's own turns, then the caller's order.
      size_t first = 0;
      list = naming.NextWalk(&first);
      naming.Expect(c.expected);
    }
    for (size_t turn = 0; turn < c.starts.size(); ++turn) {
      size_t first = 0;
      std::shared_ptr<const platform::ProcessList> walk = naming.NextWalk(&first);
      ASSERT_NE(walk, nullptr) << c.what;
      EXPECT_EQ(first, c.starts[turn]) << c.what << ", walk " << turn;
      if (list != nullptr) {
        EXPECT_EQ(walk, list) << c.what << ": every walk shares the one list";
      }
      list = walk;
    }
    ASSERT_EQ(list->Size(), kPids.size()) << c.what;
  }
}

TEST_F(TableNamingTest, SnapshotsOfAnOpenNamingStartAtTheOwnerYetVisitEveryProcess) {
  platform::ReaderSession& session = platform::ReaderSession::Get();
  session.OpenNaming({125, 120}, {});
  // The owners' turns, then one past them in the list's own order.
  for (DWORD start : {DWORD{125}, DWORD{120}, DWORD{1}}) {
    const std::vector<DWORD> walked = WalkNewSnapshot();
    ASSERT_FALSE(walked.empty());
    EXPECT_EQ(walked.front(), start);
    EXPECT_EQ(std::set<DWORD>(walked.begin(), walked.end()), std::set<DWORD>(kPids.begin(), kPids.end()))
        << "walk from " << start;
    EXPECT_EQ(walked.size(), kPids.size()) << "walk from " << start;
  }
}

// A socket nobody holds (0) or an owner gone: the walk of its turn shows the
// first process and ends, so a lookup of that owner on its turn finds none.
TEST_F(TableNamingTest, TheWalkOfAnOwnerThatIsNoProcessShowsOneProcess) {
  platform::ReaderSession& session = platform::ReaderSession::Get();
  session.OpenNaming({0, 999, 0, 120}, {});
  for (DWORD owner : {DWORD{0}, DWORD{999}, DWORD{0}}) {
    const std::vector<DWORD> walked = WalkNewSnapshot();
    EXPECT_EQ(walked, std::vector<DWORD>{kPids.front()}) << "walk for " << owner;
  }
  // The owner after them is walked from as before, through every process.
  const std::vector<DWORD> walked = WalkNewSnapshot();
  ASSERT_FALSE(walked.empty());
  EXPECT_EQ(walked.front(), 120u);
  EXPECT_EQ(std::set<DWORD>(walked.begin(), walked.end()), std::set<DWORD>(kPids.begin(), kPids.end()));
}

// The processes can't be listed for the first snapshot: it reads "error "
// or a list of its own, and the turns after it stay those of their entries.
TEST_F(TableNamingTest, ASnapshotWithoutAListStillTakesItsTurn) {
  class FirstListingFails : public proctest::ExitingProcessReader {
   public:
    using ExitingProcessReader::ExitingProcessReader;
    bool ListProcesses(std::vector<platform::ProcessDirEntry>* processes) const override {
      if (m_listings++ == 0) return false;
      return KernelReader::ListProcesses(processes);
    }

   private:
    mutable int m_listings = 0;
  };
  // No process 4242: the reader exits none.
  platform::TableNaming naming(std::make_shared<FirstListingFails>(proctest::TreeReader("proc-names"), 4242, 0),
                               {0, 120}, {});
  size_t first = 0;
  EXPECT_EQ(naming.NextWalk(&first), nullptr);
  ASSERT_NE(naming.NextWalk(&first), nullptr);
  EXPECT_EQ(first, PositionOf(120)) << "the owner 120 walked as if it were the entry without one";
}

TEST_F(TableNamingTest, AHandleEndsOnlyTheNamingItOpened) {
  platform::ReaderSession& session = platform::ReaderSession::Get();
  EXPECT_EQ(session.Naming(), nullptr);
  std::weak_ptr<platform::TableNaming> older = session.OpenNaming({1}, {});
  std::weak_ptr<platform::TableNaming> newer = session.OpenNaming({2}, {});
  EXPECT_TRUE(older.expired()) << "opening one ends the one open";
  ASSERT_NE(session.Naming(), nullptr);
  session.EndNaming(older);
  EXPECT_NE(session.Naming(), nullptr) << "the older handle ended the newer naming";
  session.EndNaming(newer);
  EXPECT_EQ(session.Naming(), nullptr);

  session.OpenNaming({1}, {});
  UseTree("proc-names");
  EXPECT_EQ(session.Naming(), nullptr) << "a naming goes with its reader";
}

}  // namespace
