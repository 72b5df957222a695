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

constexpr size_t kNone = static_cast<size_t>(-1);

// The tree's processes in list order.
const std::vector<DWORD> kPids = {1, 2, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 131};

size_t PositionOf(DWORD pid) {
  for (size_t i = 0; i < kPids.size(); ++i) {
    if (kPids[i] == pid) return i;
  }
  return kNone;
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
      {"an owner that is no process", {999, 122}, {}, {kNone, PositionOf(122), kNone}},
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
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    std::vector<DWORD> walked;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
      walked.push_back(entry.th32ProcessID);
    }
    EXPECT_TRUE(CloseHandle(snapshot));
    ASSERT_FALSE(walked.empty());
    EXPECT_EQ(walked.front(), start);
    EXPECT_EQ(std::set<DWORD>(walked.begin(), walked.end()), std::set<DWORD>(kPids.begin(), kPids.end()))
        << "walk from " << start;
    EXPECT_EQ(walked.size(), kPids.size()) << "walk from " << start;
  }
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
