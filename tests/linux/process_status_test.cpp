/*
 * Opens processes by pid and asks for their module and its base name, over fixture trees and on
 * the running system. The usual path is OpenProcess, FirstModule for the module handle,
 * QueryBaseName for the name, then CloseHandle. Both queries look at the process again through the
 * current kernel reader, so a test can swap the reader, or let the process exit, between two steps
 * and see the later ones fail. Handle counts taken around a path show that it closes all it
 * opened.
 */
#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/kernel/accounting.h"
#include "platform/kernel/kernel32.h"
#include "platform/toolhelp/psapi.h"
#include "tests/linux/process_fixture.h"

namespace {

using platform::CurrentAccounting;

constexpr DWORD kQueryAndRead = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;

// The base name of the executable of an open process, or what the query
// returned when it failed.
struct BaseName {
  DWORD result;
  std::string name;
};

// The string is built from the returned length, not from the terminator, so a count that is too
// large shows up as stray bytes or 'Z's in the name. A result of 0 gives an empty name whatever
// the buffer holds.
BaseName QueryBaseName(HANDLE process, HMODULE module, DWORD size = MAX_PATH) {
  char buffer[MAX_PATH + 1];
  std::memset(buffer, 'Z', sizeof buffer);
  DWORD result = GetModuleBaseNameA(process, module, buffer, size);
  return {result, result == 0 ? std::string() : std::string(buffer, result)};
}

// Null means that the query failed. The name query also accepts a null module, as the executable
// itself, so tests that are about the module check it before they pass it on.
HMODULE FirstModule(HANDLE process) {
  HMODULE module = nullptr;
  DWORD needed = 0;
  return EnumProcessModules(process, &module, sizeof module, &needed) ? module : nullptr;
}

class ProcessStatusTest : public proctest::LayerTest {
 protected:
  void SetUp() override { UseTree("proc-names"); }
};

TEST_F(ProcessStatusTest, OpensOnlyAProcessWhoseExecutableCanBeRead) {
  struct Case {
    DWORD pid;
    bool opens;
    // Compared only when the open fails; the cases that open carry 0.
    DWORD error;
    const char* why;
  };
  // The failures fall into two groups. Where there is no process to open the error is
  // ERROR_INVALID_PARAMETER; where there is one but its executable link cannot be read, it is
  // ERROR_ACCESS_DENIED. The process list still names 2, 128 and 129 from their command names, but
  // they cannot be opened.
  const Case cases[] = {
      {1, true, 0, "ordinary process"},
      {120, true, 0, "odd name"},
      {131, true, 0, "deleted executable"},
      {0, false, ERROR_INVALID_PARAMETER, "pid 0"},
      {999, false, ERROR_INVALID_PARAMETER, "absent"},
      {130, false, ERROR_INVALID_PARAMETER, "vanished"},
      {2, false, ERROR_ACCESS_DENIED, "kernel thread"},
      {128, false, ERROR_ACCESS_DENIED, "zombie"},
      {129, false, ERROR_ACCESS_DENIED, "unreadable executable link"},
  };
  for (const Case& c : cases) {
    const long before = CurrentAccounting().handles;
    // Cleared for each case, so an error left by the case before cannot pass for this one's.
    SetLastError(0);
    HANDLE process = OpenProcess(kQueryAndRead, FALSE, c.pid);
    EXPECT_EQ(process != nullptr, c.opens) << c.why;
    if (process != nullptr) {
      EXPECT_EQ(CurrentAccounting().handles, before + 1) << c.why;
      EXPECT_TRUE(CloseHandle(process)) << c.why;
    } else {
      EXPECT_EQ(GetLastError(), c.error) << c.why;
    }
    EXPECT_EQ(CurrentAccounting().handles, before) << c.why;
  }
}

TEST_F(ProcessStatusTest, ReportsTheExecutableAsTheOneModule) {
  HANDLE process = OpenProcess(kQueryAndRead, FALSE, 120);
  ASSERT_NE(process, nullptr);
  // There is room for two modules, so the second slot shows whether more than the one is written.
  HMODULE modules[2] = {nullptr, nullptr};
  DWORD needed = 0;
  ASSERT_TRUE(EnumProcessModules(process, modules, sizeof modules, &needed));
  EXPECT_EQ(needed, sizeof(HMODULE));
  EXPECT_NE(modules[0], nullptr);
  EXPECT_EQ(modules[1], nullptr) << "only as many as there are";

  // The address of a local serves as a value that the query would not produce, so any write to the
  // slot is noticed. needed is cleared as well, since it still holds the right size from the call
  // before.
  HMODULE untouched = reinterpret_cast<HMODULE>(&needed);
  needed = 0;
  ASSERT_TRUE(EnumProcessModules(process, &untouched, 0, &needed)) << "no room is no failure";
  EXPECT_EQ(untouched, reinterpret_cast<HMODULE>(&needed)) << "nothing copied";
  EXPECT_EQ(needed, sizeof(HMODULE));

  // The size needed is not optional: without a place for it the query fails, even with room for
  // the modules.
  EXPECT_FALSE(EnumProcessModules(process, modules, sizeof modules, nullptr));
  CloseHandle(process);
  EXPECT_FALSE(EnumProcessModules(process, modules, sizeof modules, &needed)) << "closed";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(ProcessStatusTest, NamesTheModuleByTheExecutablesBaseName) {
  struct Case {
    DWORD pid;
    const char* name;
  };
  const Case cases[] = {
      {1, "systemd"}, {120, "my tool v2 (beta)"}, {124, "new\nline"}, {125, "caf\xe9 \xff"}, {131, "updated"},
  };
  for (const Case& c : cases) {
    HANDLE process = OpenProcess(kQueryAndRead, FALSE, c.pid);
    ASSERT_NE(process, nullptr) << c.pid;
    HMODULE module = FirstModule(process);
    ASSERT_NE(module, nullptr) << c.pid;
    BaseName got = QueryBaseName(process, module);
    // The result counts bytes without the terminator: 6 for the name of 125, whose last byte is
    // 0xff.
    EXPECT_EQ(got.result, std::strlen(c.name)) << c.pid;
    EXPECT_EQ(got.name, c.name) << c.pid;
    EXPECT_EQ(QueryBaseName(process, nullptr).name, c.name) << "a null module is the executable";
    CloseHandle(process);
  }
}

TEST_F(ProcessStatusTest, CutsTheNameToTheBufferAndTerminatesIt) {
  HANDLE process = OpenProcess(kQueryAndRead, FALSE, 120);
  ASSERT_NE(process, nullptr);
  HMODULE module = FirstModule(process);
  char buffer[8];
  std::memset(buffer, 'Z', sizeof buffer);
  // Room for 5 bytes gives 4 of the name and the terminator. The comparison takes 6 bytes by
  // length, as the text has a zero inside, and its last byte shows that nothing was written beyond
  // the room given.
  EXPECT_EQ(GetModuleBaseNameA(process, module, buffer, 5), 4u);
  EXPECT_EQ(std::string(buffer, 6), std::string("my t\0Z", 6));

  std::memset(buffer, 'Z', sizeof buffer);
  // One byte holds just the terminator, so the result is 0 although the buffer was written to.
  EXPECT_EQ(GetModuleBaseNameA(process, module, buffer, 1), 0u);
  EXPECT_EQ(buffer[0], '\0');

  std::memset(buffer, 'Z', sizeof buffer);
  EXPECT_EQ(GetModuleBaseNameA(process, module, buffer, 0), 0u);
  EXPECT_EQ(buffer[0], 'Z') << "no room, nothing written";
  CloseHandle(process);
}

TEST_F(ProcessStatusTest, CutsALongNameByBytesLikeThePlatform) {
  HANDLE process = OpenProcess(kQueryAndRead, FALSE, 126);
  ASSERT_NE(process, nullptr);
  BaseName got = QueryBaseName(process, FirstModule(process));
  // MAX_PATH leaves 259 bytes for the name: 258 of 'a' and the first byte of the 3-byte character.
  // A snapshot entry drops that character whole and ends at 258.
  EXPECT_EQ(got.result, 259u);
  EXPECT_EQ(got.name, std::string(258, 'a') + "\xe2");
  CloseHandle(process);
}

TEST_F(ProcessStatusTest, RefusesAModuleOfAnotherHandle) {
  // Both handles are for the same process, so a refusal can only come from the module belonging to
  // the other handle, not to another process.
  HANDLE first = OpenProcess(kQueryAndRead, FALSE, 1);
  HANDLE second = OpenProcess(kQueryAndRead, FALSE, 1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  HMODULE firstModule = FirstModule(first);
  ASSERT_NE(firstModule, nullptr);
  EXPECT_EQ(QueryBaseName(second, firstModule).result, 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(QueryBaseName(first, reinterpret_cast<HMODULE>(first)).result, 0u) << "bogus module";
  EXPECT_EQ(QueryBaseName(GetProcessHeap(), firstModule).result, 0u) << "not a process";
  // Closing the process handle ends the use of its module too; the pair that belonged together is
  // refused from here on.
  CloseHandle(first);
  EXPECT_EQ(QueryBaseName(first, firstModule).result, 0u) << "closed";
  CloseHandle(second);
}

// The process exits right after its executable link was read k times. Each
// step looks at the link once: the open, the module query, the name query.
TEST_F(ProcessStatusTest, FailsCleanlyWhenTheProcessExitsMidWay) {
  // Each step needs the process to be there still after its link was read. With k = 1 the open
  // reads the link, the process is gone at once, and the open fails. With 2 the open succeeds and
  // the module query fails, with 3 the name query fails, and with 4 one reading is left over and
  // all three succeed.
  for (int k = 0; k <= 4; ++k) {
    // A new reader for each round, because the readings it has left are used up as it goes.
    platform::seams::SetKernelReader(
        std::make_shared<proctest::ExitingProcessReader>(proctest::TreeReader("proc-names"), 120, k));
    const long before = CurrentAccounting().handles;
    HANDLE process = OpenProcess(kQueryAndRead, FALSE, 120);
    EXPECT_EQ(process != nullptr, k >= 2) << k;
    if (process == nullptr) continue;
    HMODULE module = nullptr;
    DWORD needed = 0;
    BOOL listed = EnumProcessModules(process, &module, sizeof module, &needed);
    EXPECT_EQ(listed != FALSE, k >= 3) << k;
    // After a failed module query the name is asked for with a null module, which is valid by
    // itself. The failure then comes from the missing process, not from a bad module.
    BaseName got = QueryBaseName(process, listed ? module : nullptr);
    EXPECT_EQ(got.result != 0, k >= 4) << k;
    EXPECT_EQ(got.name, k >= 4 ? "my tool v2 (beta)" : "") << k;
    EXPECT_TRUE(CloseHandle(process)) << k;
    EXPECT_EQ(CurrentAccounting().handles, before) << k;
  }
}

// A handle names one process, not a number: once the pid belongs to another
// process, the handle's queries fail instead of naming the newcomer.
TEST_F(ProcessStatusTest, DoesNotNameTheNextOwnerOfAReusedPid) {
  HANDLE process = OpenProcess(kQueryAndRead, FALSE, 120);
  ASSERT_NE(process, nullptr);
  HMODULE module = FirstModule(process);
  ASSERT_NE(module, nullptr);
  // The module was obtained before the switch and is a proper one for this handle, so only the new
  // owner of 120 can make the queries fail.
  UseTree("proc-reused");
  EXPECT_EQ(QueryBaseName(process, module).result, 0u);
  HMODULE again = nullptr;
  DWORD needed = 0;
  EXPECT_FALSE(EnumProcessModules(process, &again, sizeof again, &needed));
  CloseHandle(process);
}

TEST(ProcessStatusLive, NamesThisProcess) {
  HANDLE process = OpenProcess(kQueryAndRead, FALSE, static_cast<DWORD>(getpid()));
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(QueryBaseName(process, FirstModule(process)).name, program_invocation_short_name);
  CloseHandle(process);
}

TEST(ProcessStatusLive, FailsOnceTheProcessHasExited) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
    // _exit skips the exit handlers and buffered output that the child copied from the test
    // program, which must not run twice.
    _exit(127);
  }
  HANDLE process = OpenProcess(kQueryAndRead, FALSE, static_cast<DWORD>(child));
  // The child is killed and reaped before the open is checked, so a failed open does not leave it
  // running. Without waitpid it would stay a zombie and keep its pid.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_NE(process, nullptr);
  // The null module avoids a module query while the child lived. The handle outlasts its process:
  // queries on it fail, but it still has to be closed and closes normally.
  EXPECT_EQ(QueryBaseName(process, nullptr).result, 0u);
  EXPECT_TRUE(CloseHandle(process));
  EXPECT_EQ(OpenProcess(kQueryAndRead, FALSE, static_cast<DWORD>(child)), nullptr);
}

}  // namespace
