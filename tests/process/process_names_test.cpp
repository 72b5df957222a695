// GetProcessName on fixture process trees, with the layer's seams standing in
// for the failures of the platform.
#include "process/process_names.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fake_system.h"
#include "platform/kernel/accounting.h"
#include "platform/kernel/kernel32.h"
#include "platform/kernel/seams.h"
#include "platform/toolhelp/tlhelp32.h"
#include "process/process_lookups.h"
#include "process/system_paths.h"
#include "tests/linux/process_fixture.h"

namespace {

using platform::CurrentAccounting;

// Left as the last error by FailingSnapshot, so that a later call that overwrites it is noticed.
constexpr DWORD kMarker = 0xC0FFEE;

// Stand-ins for the kernel library's tool-help exports, and what they saw.
int g_nextCalls = 0;
long g_handlesDuringFirst = -1;

// Forwards to the linked function, so the walk sees the same entries as without the counter.
BOOL WINAPI CountingProcess32Next(HANDLE snapshot, LPPROCESSENTRY32 entry) {
  ++g_nextCalls;
  return Process32Next(snapshot, entry);
}

BOOL WINAPI FailingProcess32First(HANDLE, LPPROCESSENTRY32) {
  g_handlesDuringFirst = CurrentAccounting().handles;
  SetLastError(ERROR_NO_MORE_FILES);
  return FALSE;
}

HANDLE WINAPI FailingSnapshot(DWORD, DWORD) {
  SetLastError(kMarker);
  return INVALID_HANDLE_VALUE;
}

template <typename Fn>
void ReplaceExport(const char* name, Fn fn) {
  platform::seams::SetExport("kernel32.dll", name, reinterpret_cast<FARPROC>(fn));
}

class ProcessNamesTest : public proctest::LayerTest {
 protected:
  void SetUp() override {
    UseTree("proc-names");
    // These are globals that outlive a test, so each test starts them afresh. The baseline is
    // taken after the tree is in place, so that only what the lookups themselves acquire counts
    // against it.
    g_nextCalls = 0;
    g_handlesDuringFirst = -1;
    m_baseline = CurrentAccounting();
  }

  // Nothing a lookup acquired is still held.
  void ExpectBaseline(const char* what) { EXPECT_EQ(CurrentAccounting(), m_baseline) << what; }

  platform::Accounting m_baseline;
};

TEST_F(ProcessNamesTest, NamesAProcessFromTheSnapshot) {
  struct Case {
    DWORD pid;
    const char* name;
  };
  // Names with blanks, parentheses, a newline, bytes outside ASCII and no characters at all must
  // come back whole. Cutting at the first closing parenthesis, for instance, would turn "a(b)c)"
  // into "a(b".
  const Case cases[] = {
      {1, "systemd"},       {2, "kthreadd"},     {120, "my tool v2 (beta)"}, {121, "a(b)c)"},
      {122, "))"},          {123, "two\nlines"}, {125, "caf\xe9 \xff"},      {127, ""},
      {128, "reaped-late"}, {129, "guarded"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::string(GetProcessName(c.pid)), c.name) << c.pid;
    ExpectBaseline("after a lookup");
  }
}

TEST_F(ProcessNamesTest, GivesUnknownForAnAbsentProcess) {
  for (DWORD pid : {DWORD{999}, DWORD{130}, DWORD{0}, DWORD{0xFFFFFFFF}}) {
    EXPECT_EQ(GetProcessName(pid), "Unknown") << pid;
  }
  ExpectBaseline("after the lookups");
}

TEST_F(ProcessNamesTest, StopsAtTheFirstEntryWithoutWalkingOn) {
  ReplaceExport("Process32Next", &CountingProcess32Next);
  EXPECT_EQ(GetProcessName(1), "systemd");
  // Process32First already delivers pid 1, so no further call is needed.
  EXPECT_EQ(g_nextCalls, 0);

  EXPECT_EQ(GetProcessName(131), "updated") << "the last of 13 entries";
  // One entry comes from Process32First and 12 from Process32Next, which makes 13. The count
  // started at zero because the lookup of pid 1 added nothing.
  EXPECT_EQ(g_nextCalls, 12);

  g_nextCalls = 0;
  EXPECT_EQ(GetProcessName(999), "Unknown");
  // An absent pid costs one call more than the last entry: the 13th call finds no entry and ends
  // the walk.
  EXPECT_EQ(g_nextCalls, 13) << "every entry, then the end";
  ExpectBaseline("after the lookups");
}

TEST_F(ProcessNamesTest, MatchesPidZeroWhenTheSnapshotHoldsIt) {
  // A walk that starts with pid 0, as the platform's own does.
  fake::ServeProcesses({{0, "[System Process]"}, {4, "System"}, {0, "second zero"}});
  EXPECT_EQ(GetProcessName(0), "[System Process]") << "the first match wins";
  EXPECT_EQ(GetProcessName(4), "System");
  EXPECT_EQ(GetProcessName(8), "Unknown");
  ExpectBaseline("after the lookups");
}

TEST_F(ProcessNamesTest, ReleasesTheLibraryWhenAnEntryPointIsMissing) {
  for (const char* name : {"CreateToolhelp32Snapshot", "Process32First", "Process32Next"}) {
    // Brings back the export removed in the previous round, so that just one is missing at a time;
    // the fixture tree is then set up again.
    platform::seams::ResetAll();
    UseTree("proc-names");
    platform::seams::SetExport("kernel32.dll", name, nullptr);
    // Holds for Process32Next as well, although pid 1 is the first entry and its lookup never
    // calls it: all three entry points must be found before the walk begins.
    EXPECT_EQ(GetProcessName(1), "error ") << name;
    ExpectBaseline(name);
  }
}

TEST_F(ProcessNamesTest, GivesErrorWhenTheKernelLibraryCannotBeLoaded) {
  platform::seams::RemoveModule("kernel32.dll");
  EXPECT_EQ(GetProcessName(1), "error ");
  ExpectBaseline("after a failed load");
}

TEST_F(ProcessNamesTest, ClosesNothingWhenTheSnapshotFails) {
  // The failure value is INVALID_HANDLE_VALUE, not null, so a check for null alone would let it
  // through to CloseHandle.
  ReplaceExport("CreateToolhelp32Snapshot", &FailingSnapshot);
  EXPECT_EQ(GetProcessName(1), "error ");
  // CloseHandle on the failed value would have replaced the error.
  EXPECT_EQ(GetLastError(), kMarker);
  ExpectBaseline("after a failed snapshot");
}

TEST_F(ProcessNamesTest, ClosesTheSnapshotWhenTheFirstEntryFails) {
  ReplaceExport("Process32First", &FailingProcess32First);
  EXPECT_EQ(GetProcessName(1), "error ");
  // Exactly one handle above the baseline proves that there was a snapshot to close; the baseline
  // check after it proves that it was closed.
  EXPECT_EQ(g_handlesDuringFirst, m_baseline.handles + 1) << "the snapshot was open";
  ExpectBaseline("after a failed first entry");
}

TEST_F(ProcessNamesTest, LeavesNoHandleInTheModuleVariables) {
  // One pid that is found and one that is not, so both ways out of the walk are covered; the
  // missing export below adds the early failure.
  for (DWORD pid : {DWORD{1}, DWORD{999}}) {
    GetProcessName(pid);
    EXPECT_EQ(g_hKernel32, nullptr) << pid;
    EXPECT_EQ(g_hProcessSnap, nullptr) << pid;
  }
  platform::seams::SetExport("kernel32.dll", "Process32First", nullptr);
  GetProcessName(1);
  EXPECT_EQ(g_hKernel32, nullptr);
  EXPECT_EQ(g_hProcessSnap, nullptr);
}

TEST_F(ProcessNamesTest, SeesTheProcessListAsItIsAtEachLookup) {
  EXPECT_EQ(GetProcessName(120), "my tool v2 (beta)");
  // The same pid under another tree: a name cached from the first lookup would show up here.
  UseTree("proc-reused");
  EXPECT_EQ(GetProcessName(120), "newcomer");
}

// A Windows directory at a drive root ends in a backslash: the library path
// then has two in a row, and names the same file.
TEST_F(ProcessNamesTest, LoadsTheKernelLibraryFromADriveRootDirectory) {
  platform::seams::SetWindowsDirectory("C:\\");
  EXPECT_EQ(GetProcessName(120), "my tool v2 (beta)");
  ExpectBaseline("after the lookup");
}

TEST_F(ProcessNamesTest, LoadsTheKernelLibraryOnceTrailingBlanksAreGone) {
  platform::seams::SetWindowsDirectory("C:\\WINDOWS   ");
  EXPECT_EQ(GetProcessName(120), "my tool v2 (beta)");
  ExpectBaseline("after the lookup");
}

TEST_F(ProcessNamesTest, GivesErrorWhenTheDirectoryGivesNoUsablePath) {
  // 303 characters, beyond the 260 of MAX_PATH. The other two cases are a directory that can't be
  // read and one with leading blanks, which, unlike trailing ones, are not removed.
  const std::string tooLong = "C:\\" + std::string(300, 'd');
  for (const char* dir : {static_cast<const char*>(nullptr), "  C:\\WINDOWS", tooLong.c_str()}) {
    platform::seams::SetWindowsDirectory(dir);
    EXPECT_EQ(GetProcessName(1), "error ") << (dir ? dir : "(unreadable)");
    ExpectBaseline("after the lookup");
  }
}

class PsapiNamesTest : public ProcessNamesTest {
 protected:
  void SetUp() override {
    ProcessNamesTest::SetUp();
    // A major version of 4 selects the other lookup, the one with "unknown " as its placeholder;
    // the tests of this class run on it unless they change the version themselves.
    platform::seams::SetMajorVersion(4);
  }
};

TEST_F(PsapiNamesTest, RemovesLeadingWhiteSpaceAndKeepsTrailing) {
  UseTree("proc-blanks");
  struct Case {
    DWORD pid;
    const char* toolhelp;
    const char* psapi;
  };
  const Case cases[] = {
      {200, "  lead", "lead"},
      {201, "trail  ", "trail  "},
      {202, "   ", ""},
      {203, "\t\n\v\f\r mixed", "mixed"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::string(GetProcessName(c.pid)), c.psapi) << c.pid;
    platform::seams::SetMajorVersion(5);
    EXPECT_EQ(std::string(GetProcessName(c.pid)), c.toolhelp) << c.pid << " as the snapshot has it";
    // Back to 4, or the next case would take its first name from the snapshot lookup.
    platform::seams::SetMajorVersion(4);
  }
  ExpectBaseline("after the lookups");
}

TEST_F(PsapiNamesTest, GivesLowerCaseUnknownWhenTheProcessCannotBeOpened) {
  // Pids 2, 128 and 129 have names in the snapshot, but this lookup has to open the process and
  // gets nowhere with them.
  for (DWORD pid : {DWORD{0}, DWORD{999}, DWORD{130}, DWORD{2}, DWORD{128}, DWORD{129}}) {
    EXPECT_EQ(GetProcessName(pid), "unknown ") << pid;
  }
  ExpectBaseline("after the lookups");
}

// The process exits after its executable was looked at k times: once to open
// it, once to list its modules, once to name the first.
TEST_F(PsapiNamesTest, ClosesTheHandleWhenAModuleQueryFails) {
  struct Case {
    int exeReads;
    const char* name;
    const char* what;
  };
  const Case cases[] = {
      {1, "unknown ", "open fails"},
      {2, "unknown ", "module query fails"},
      {3, "unknown ", "name query fails"},
      {4, "my tool v2 (beta)", "all succeed"},
  };
  for (const Case& c : cases) {
    // A new reader for each case, so that the reads of one round don't count towards the next. The
    // last case shows that the same process is named when it lives long enough.
    platform::seams::SetKernelReader(
        std::make_shared<proctest::ExitingProcessReader>(proctest::TreeReader("proc-names"), 120, c.exeReads));
    EXPECT_EQ(std::string(GetProcessName(120)), c.name) << c.what;
    ExpectBaseline(c.what);
  }
}

TEST_F(PsapiNamesTest, LeavesTheModuleVariablesAlone) {
  // Any non-null addresses will do: they are only compared, never used as handles. They are
  // cleared at the end because the variables outlive the test.
  HMODULE module = reinterpret_cast<HMODULE>(&m_baseline);
  HANDLE snapshot = &m_baseline;
  g_hKernel32 = module;
  g_hProcessSnap = snapshot;
  EXPECT_EQ(GetProcessName(1), "systemd");
  EXPECT_EQ(g_hKernel32, module);
  EXPECT_EQ(g_hProcessSnap, snapshot);
  g_hKernel32 = nullptr;
  g_hProcessSnap = nullptr;
}

TEST_F(PsapiNamesTest, NeedsNoKernelLibrary) {
  // Either of these two settings alone makes the snapshot lookup give "error ", so a name here
  // shows that this path depends on neither.
  platform::seams::RemoveModule("kernel32.dll");
  platform::seams::SetWindowsDirectory(nullptr);
  EXPECT_EQ(GetProcessName(1), "systemd");
}

// Each path has its own placeholders, exactly as written.
TEST_F(ProcessNamesTest, UsesTheExactPlaceholders) {
  const CString unknownEntry = GetProcessName(999);
  platform::seams::SetExport("kernel32.dll", "Process32Next", nullptr);
  const CString toolhelpError = GetProcessName(1);
  platform::seams::SetMajorVersion(4);
  // The export removed above doesn't matter here, since version 4 takes the path without the
  // kernel library.
  const CString psapiFailure = GetProcessName(999);

  EXPECT_STREQ(unknownEntry, "Unknown");
  // The lengths pin down the trailing blank that two of the placeholders have: "error " is 6
  // characters and "unknown " is 8, while "Unknown" is 7 without one.
  EXPECT_EQ(unknownEntry.GetLength(), 7);
  EXPECT_STREQ(toolhelpError, "error ");
  EXPECT_EQ(toolhelpError.GetLength(), 6);
  EXPECT_STREQ(psapiFailure, "unknown ");
  EXPECT_EQ(psapiFailure.GetLength(), 8);
}

TEST_F(ProcessNamesTest, HoldsNothingAfterManyLookups) {
  const DWORD pids[] = {1, 2, 120, 126, 129, 130, 999, 0};
  for (int round = 0; round < 25; ++round) {
    // Even rounds use the snapshot and odd ones the other lookup: 13 and 12 rounds of 8 pids, 200
    // lookups in all. Found and absent pids are mixed, so a handle leaked on either path would add
    // up.
    platform::seams::SetMajorVersion(round % 2 == 0 ? 5 : 4);
    for (DWORD pid : pids) GetProcessName(pid);
  }
  ExpectBaseline("after 200 lookups");
}

}  // namespace
