/*
 * Walks process snapshots over fixture trees and, in the last test, over the running system. The
 * test class sets the "proc-names" tree as the kernel reader before each test, and its base resets
 * the layer afterwards. A snapshot takes its processes from the reader in place when it is
 * created, so a test can switch trees and still walk the old list. Walk goes through a snapshot
 * from its first entry to its last, WalkByPid keys the result by pid, and ExeFile turns the fixed
 * name buffer into a string. Counts taken before and after a call show whether it left a handle
 * open.
 */
#include <errno.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/kernel/accounting.h"
#include "platform/kernel/kernel32.h"
#include "platform/toolhelp/tlhelp32.h"
#include "tests/linux/process_fixture.h"

namespace {

using platform::CurrentAccounting;

// dwSize has to be set after the fill, because both walking calls refuse an entry whose size is
// not exact. A 32-bit field that was never written reads 0xABABABAB.
PROCESSENTRY32 FreshEntry() {
  PROCESSENTRY32 entry;
  std::memset(&entry, 0xAB, sizeof entry);  // so that a field left unset shows
  entry.dwSize = sizeof(PROCESSENTRY32);
  return entry;
}

// Every entry of a snapshot, walked the way programs walk it.
std::vector<PROCESSENTRY32> Walk(HANDLE snapshot) {
  std::vector<PROCESSENTRY32> entries;
  PROCESSENTRY32 entry = FreshEntry();
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    entries.push_back(entry);
    // A fresh entry for each step keeps the values of the previous process from hiding a field
    // that this step failed to set. It also restores dwSize.
    entry = FreshEntry();
  }
  return entries;
}

// Two entries with one pid would collapse into the later one, and the order of the walk is lost.
// Tests that care about either use Walk directly.
std::map<DWORD, PROCESSENTRY32> WalkByPid(HANDLE snapshot) {
  std::map<DWORD, PROCESSENTRY32> byPid;
  for (const PROCESSENTRY32& entry : Walk(snapshot)) byPid[entry.th32ProcessID] = entry;
  return byPid;
}

// The length is bounded by the buffer, so a name without a terminator yields MAX_PATH bytes
// instead of reading past the end.
std::string ExeFile(const PROCESSENTRY32& entry) {
  return std::string(entry.szExeFile, strnlen(entry.szExeFile, MAX_PATH));
}

class ProcessSnapshotTest : public proctest::LayerTest {
 protected:
  void SetUp() override { UseTree("proc-names"); }
};

TEST_F(ProcessSnapshotTest, WalksEveryProcessOnceAndThenReportsTheEnd) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
  std::vector<DWORD> pids;
  for (const PROCESSENTRY32& entry : Walk(snapshot)) pids.push_back(entry.th32ProcessID);
  EXPECT_EQ(pids, (std::vector<DWORD>{1, 2, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 131}));
  // This error comes from the Process32Next call that ended Walk, and tells a finished walk from a
  // broken one.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));

  PROCESSENTRY32 entry = FreshEntry();
  EXPECT_FALSE(Process32Next(snapshot, &entry)) << "stays at the end";
  ASSERT_TRUE(Process32First(snapshot, &entry)) << "starts over";
  EXPECT_EQ(entry.th32ProcessID, 1u);
  EXPECT_TRUE(CloseHandle(snapshot));
}

TEST_F(ProcessSnapshotTest, FillsTheEntryAndZeroesWhatItDoesNotKnow) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
  auto byPid = WalkByPid(snapshot);
  // at() throws if 120 is missing, where operator[] would add an empty entry and let the zero
  // checks below pass.
  const PROCESSENTRY32& entry = byPid.at(120);
  EXPECT_EQ(entry.dwSize, sizeof(PROCESSENTRY32));
  EXPECT_EQ(entry.th32ParentProcessID, 1u);
  EXPECT_EQ(entry.cntThreads, 4u);
  EXPECT_EQ(entry.cntUsage, 0u);
  EXPECT_EQ(entry.th32DefaultHeapID, 0u);
  EXPECT_EQ(entry.th32ModuleID, 0u);
  EXPECT_EQ(entry.pcPriClassBase, 0);
  EXPECT_EQ(entry.dwFlags, 0u);
  EXPECT_EQ(ExeFile(entry), "my tool v2 (beta)");
  // The rest of the name buffer is zero, not what was there before.
  const std::string tail(entry.szExeFile + std::strlen(entry.szExeFile), entry.szExeFile + MAX_PATH);
  // The tail starts at the terminator. The name has 17 bytes, so with a MAX_PATH of 260 these are
  // 243 bytes, all of which held 0xAB before the call.
  EXPECT_EQ(tail, std::string(tail.size(), '\0'));
  CloseHandle(snapshot);
}

TEST_F(ProcessSnapshotTest, KeepsNamesByteExact) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
  auto byPid = WalkByPid(snapshot);
  const std::map<DWORD, std::string> expected = {
      {2, "kthreadd"},       {121, "a(b)c)"}, {122, "))"},          {123, "two\nlines"}, {124, "new\nline"},
      {125, "caf\xe9 \xff"}, {127, ""},       {128, "reaped-late"}, {129, "guarded"},    {131, "updated"},
  };
  for (const auto& [pid, name] : expected) {
    // The count comes first because operator[] would create a missing entry with an empty name,
    // which is just what is expected of 127.
    ASSERT_EQ(byPid.count(pid), 1u) << pid;
    EXPECT_EQ(ExeFile(byPid[pid]), name) << pid;
  }
  CloseHandle(snapshot);
}

// The name of 126 has 258 + 3 + 39 = 300 bytes, and the process list keeps them all; it is
// szExeFile that has no room. GetModuleBaseNameA cuts the same name at the byte limit instead,
// even inside a character.
TEST_F(ProcessSnapshotTest, CutsALongNameBeforeACharacterThatWouldNotFit) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
  auto byPid = WalkByPid(snapshot);
  // 258 bytes of 'a', then a 3-byte character at bytes 258-260 that would
  // straddle the 259-byte limit: the name ends before it.
  EXPECT_EQ(ExeFile(byPid.at(126)), std::string(258, 'a'));
  CloseHandle(snapshot);
}

TEST_F(ProcessSnapshotTest, HoldsTheListAsItWasWhenTaken) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
  // The switch comes before the first step of the walk, so an entry read only when it is walked
  // would come from the new tree. All 13 processes of the old one must still be there.
  UseTree("proc-reused");
  auto byPid = WalkByPid(snapshot);
  EXPECT_EQ(byPid.size(), 13u);
  EXPECT_EQ(ExeFile(byPid.at(120)), "my tool v2 (beta)");

  // The second snapshot shows that the switch did take effect: pid 120 now belongs to another
  // process, the only one in this tree.
  HANDLE later = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(later, INVALID_HANDLE_VALUE);
  auto laterByPid = WalkByPid(later);
  EXPECT_EQ(laterByPid.size(), 1u);
  EXPECT_EQ(ExeFile(laterByPid.at(120)), "newcomer");
  CloseHandle(later);
  CloseHandle(snapshot);
}

TEST_F(ProcessSnapshotTest, RefusesAnEntryOfTheWrongSize) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
  // The sizes lie just below and just above the right one as well as far from it, so neither a
  // minimum nor a maximum check would be enough: the size must match exactly.
  for (DWORD size : {DWORD{0}, DWORD{sizeof(PROCESSENTRY32) - 1}, DWORD{sizeof(PROCESSENTRY32) + 1},
                     DWORD{2 * sizeof(PROCESSENTRY32)}}) {
    PROCESSENTRY32 entry = FreshEntry();
    entry.dwSize = size;
    SetLastError(0);
    EXPECT_FALSE(Process32First(snapshot, &entry)) << size;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_LENGTH)) << size;
    EXPECT_FALSE(Process32Next(snapshot, &entry)) << size;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_LENGTH)) << size;
    EXPECT_EQ(entry.th32ProcessID, 0xABABABABu) << "left alone";
  }
  // A null entry is a plain failure too, even on an open snapshot.
  EXPECT_FALSE(Process32First(snapshot, nullptr));
  CloseHandle(snapshot);
}

TEST_F(ProcessSnapshotTest, TakesOnlyProcessSnapshots) {
  const platform::Accounting before = CurrentAccounting();
  // The last kind includes the supported flag, yet is refused as a whole: asking for threads as
  // well does not quietly yield processes only.
  for (DWORD kind : {DWORD{0}, DWORD{TH32CS_SNAPHEAPLIST}, DWORD{TH32CS_SNAPTHREAD}, DWORD{TH32CS_SNAPMODULE},
                     DWORD{TH32CS_SNAPPROCESS | TH32CS_SNAPTHREAD}}) {
    SetLastError(0);
    EXPECT_EQ(CreateToolhelp32Snapshot(kind, 0), INVALID_HANDLE_VALUE) << kind;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED)) << kind;
  }
  // The whole accounting is compared, not just the handle count, so a refused call may not leave
  // anything counted there behind.
  EXPECT_EQ(CurrentAccounting(), before);
}

TEST_F(ProcessSnapshotTest, FailsWhenTheProcessesCannotBeListed) {
  UseTree("no-such-tree");
  const platform::Accounting before = CurrentAccounting();
  EXPECT_EQ(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0), INVALID_HANDLE_VALUE);
  // The test asks only that some error is set, and leaves open which one.
  EXPECT_NE(GetLastError(), 0u);
  EXPECT_EQ(CurrentAccounting(), before);
}

TEST_F(ProcessSnapshotTest, IsAHandleThatCloseHandleFrees) {
  const long before = CurrentAccounting().handles;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
  EXPECT_EQ(CurrentAccounting().handles, before + 1);
  EXPECT_TRUE(CloseHandle(snapshot));
  EXPECT_EQ(CurrentAccounting().handles, before);

  // No handle is opened after the close, so the old value cannot have been given to a new object
  // in the meantime.
  PROCESSENTRY32 entry = FreshEntry();
  EXPECT_FALSE(Process32First(snapshot, &entry)) << "closed";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(CloseHandle(snapshot)) << "closed twice";
}

TEST_F(ProcessSnapshotTest, WalksNoOtherKindOfHandle) {
  // An open process handle and the heap handle are both valid, but neither is a snapshot. Being a
  // live handle is not enough for a walk.
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, 1);
  ASSERT_NE(process, nullptr);
  PROCESSENTRY32 entry = FreshEntry();
  EXPECT_FALSE(Process32First(process, &entry));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(Process32First(GetProcessHeap(), &entry));
  CloseHandle(process);
}

// A plain TEST without the fixture class, so no tree is set and the snapshot reads the real
// system.
TEST(ProcessSnapshotLive, ListsThisProcessByItsExecutable) {
  const long handlesBefore = platform::CurrentAccounting().handles;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
  auto byPid = WalkByPid(snapshot);
  // The entries are copies, so the snapshot can be closed before they are looked at.
  CloseHandle(snapshot);
  const DWORD self = static_cast<DWORD>(getpid());
  ASSERT_EQ(byPid.count(self), 1u);
  EXPECT_EQ(ExeFile(byPid[self]), program_invocation_short_name);
  EXPECT_EQ(byPid[self].th32ParentProcessID, static_cast<DWORD>(getppid()));
  EXPECT_EQ(platform::CurrentAccounting().handles, handlesBefore);
}

}  // namespace
