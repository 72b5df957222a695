/*
 * Checks the Win32 module calls: which paths LoadLibraryA accepts, how references are counted, and
 * how GetProcAddress and FreeLibrary treat a handle that is stale or never was one. The tests
 * change the module state through the seams and read the reference count back through
 * CurrentAccounting(). That state outlives a single test, so the fixture resets it after each one.
 * Where an error code is checked, the last error is set to 0 first, so the code seen comes from
 * the calls under test.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/accounting.h"
#include "platform/kernel/kernel32.h"
#include "platform/kernel/seams.h"

namespace {

using platform::CurrentAccounting;

class ModulesTest : public ::testing::Test {
 protected:
  // The load table ends with no system directory set; without this reset a later test in the same
  // process could not load even a valid path.
  void TearDown() override { platform::seams::ResetAll(); }
};

// A null windowsDir means that no system directory is set, and then even the full path of a
// built-in module must not load.
struct LoadCase {
  const char* windowsDir;
  const char* path;
  bool loads;
};

// Only a built-in module's full path in the system directory loads; the file
// system's own equivalences (case, '/' for '\', repeated separators, trailing
// blanks of a name) are honoured, nothing is searched for.
const LoadCase kLoadCases[] = {
    {"C:\\WINDOWS", "C:\\WINDOWS\\system32\\kernel32.dll", true},
    {"C:\\WINDOWS", "C:\\WINDOWS\\system32\\iphlpapi.dll", true},
    {"C:\\WINDOWS", "c:\\windows\\SYSTEM32\\KERNEL32.DLL", true},
    {"C:\\WINDOWS", "C:/WINDOWS/system32/kernel32.dll", true},
    {"C:\\WINDOWS", "C:\\WINDOWS\\\\system32\\kernel32.dll", true},
    {"C:\\", "C:\\\\system32\\kernel32.dll", true},
    {"C:\\", "C:\\system32\\kernel32.dll", true},
    {"C:\\WINDOWS   ", "C:\\WINDOWS\\system32\\kernel32.dll", true},
    {"C:\\WINDOWS", "C:\\WINDOWS  \\system32\\kernel32.dll", true},
    {"C:\\WINDOWS", "kernel32.dll", false},
    {"C:\\WINDOWS", "error \\system32\\kernel32.dll", false},
    {"C:\\WINDOWS", "\\system32\\kernel32.dll", false},
    {"C:\\WINDOWS", "system32\\kernel32.dll", false},
    {"C:\\WINDOWS", "  C:\\WINDOWS\\system32\\kernel32.dll", false},
    {"C:\\WINDOWS", "C:\\WINDOWS\\kernel32.dll", false},
    {"C:\\WINDOWS", "D:\\WINDOWS\\system32\\kernel32.dll", false},
    {"C:\\WINDOWS", "C:\\WINDOWS\\system32\\drivers\\kernel32.dll", false},
    {"C:\\WINDOWS", "C:\\WINDOWS\\system32\\..\\system32\\kernel32.dll", false},
    {"C:\\WINDOWS", "C:\\WINDOWS\\system32\\..\\..\\tmp\\kernel32.dll", false},
    {"C:\\WINDOWS", "C:\\WINDOWS\\system32\\user32.dll", false},
    {"C:\\WINDOWS", "C:\\WINDOWS\\system32\\", false},
    {"C:\\WINDOWS", "C:\\WINDOWS\\system32\\kernel32.dll\\x", false},
    {"C:\\WINDOWS", "", false},
    {nullptr, "C:\\WINDOWS\\system32\\kernel32.dll", false},
};

TEST_F(ModulesTest, LoadsABuiltInModuleOnlyByItsFullSystemPath) {
  for (const LoadCase& c : kLoadCases) {
    platform::seams::SetWindowsDirectory(c.windowsDir);
    // Each row is measured against the count at its own start: one more while the module is
    // loaded, the same again after FreeLibrary, and unchanged by a load that fails.
    const long refs = CurrentAccounting().moduleRefs;
    // A failing row leaves ERROR_MOD_NOT_FOUND behind, which would let the next failing row pass
    // without setting anything.
    SetLastError(0);
    HMODULE module = LoadLibraryA(c.path);
    EXPECT_EQ(module != nullptr, c.loads) << c.path;
    if (module != nullptr) {
      EXPECT_EQ(CurrentAccounting().moduleRefs, refs + 1) << c.path;
      EXPECT_TRUE(FreeLibrary(module)) << c.path;
    } else {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND)) << c.path;
    }
    EXPECT_EQ(CurrentAccounting().moduleRefs, refs) << c.path;
  }
  // The last row left the system directory unset, so the null path is tried in that state. Only
  // the result is checked here, not the error code.
  EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
}

// Both loads give the same handle, so one value is freed twice, taking the count from 2 to 1 to 0,
// and is refused the third time.
TEST_F(ModulesTest, CountsReferencesUntilTheLastFreeLibrary) {
  const char* path = "C:\\WINDOWS\\system32\\kernel32.dll";
  HMODULE first = LoadLibraryA(path);
  HMODULE second = LoadLibraryA(path);
  // Two failed loads would compare equal as null, so the first must be known to be a real handle
  // before the comparison means anything.
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(second, first);
  EXPECT_EQ(CurrentAccounting().moduleRefs, 2);

  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ(CurrentAccounting().moduleRefs, 1);
  EXPECT_NE(GetProcAddress(first, "Process32First"), nullptr) << "one reference still held";

  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ(CurrentAccounting().moduleRefs, 0);
  SetLastError(0);
  // The handle's value hasn't changed, only its count has reached 0. The error is therefore about
  // the handle and not about a name that wasn't found.
  EXPECT_EQ(GetProcAddress(first, "Process32First"), nullptr) << "after the last FreeLibrary";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(FreeLibrary(first)) << "no reference left to free";
  EXPECT_EQ(CurrentAccounting().moduleRefs, 0);
}

// A module loaded again by the same path answers without resolving it
// again; whatever changes the modules or the system directory in between
// must show in the next load all the same.
TEST_F(ModulesTest, ALoadAgainSeesChangesMadeSinceTheLast) {
  const char* path = "C:\\WINDOWS\\system32\\iphlpapi.dll";
  struct Change {
    const char* what;
    // A plain function pointer, so the lambdas in the table can't capture anything and act through
    // the seams' global state.
    void (*apply)();
    bool loads;
  };
  const Change kChanges[] = {
      {"nothing", [] {}, true},
      {"another system directory", [] { platform::seams::SetWindowsDirectory("D:\\ELSEWHERE"); }, false},
      {"no system directory", [] { platform::seams::SetWindowsDirectory(nullptr); }, false},
      {"the module removed", [] { platform::seams::RemoveModule("iphlpapi.dll"); }, false},
      {"everything reset", [] { platform::seams::ResetAll(); }, true},
  };
  for (const Change& c : kChanges) {
    // Loading and freeing once first makes the load after apply() a repeated one, which is the
    // case where an outdated answer could show.
    HMODULE first = LoadLibraryA(path);
    ASSERT_NE(first, nullptr) << c.what;
    EXPECT_TRUE(FreeLibrary(first)) << c.what;
    c.apply();
    SetLastError(0);
    HMODULE again = LoadLibraryA(path);
    EXPECT_EQ(again != nullptr, c.loads) << c.what;
    if (again != nullptr) {
      EXPECT_NE(GetProcAddress(again, "AllocateAndGetTcpExTableFromStack"), nullptr) << c.what;
      EXPECT_EQ(CurrentAccounting().moduleRefs, 1) << c.what;
      EXPECT_TRUE(FreeLibrary(again)) << c.what;
    } else {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND)) << c.what;
    }
    EXPECT_EQ(CurrentAccounting().moduleRefs, 0) << c.what;
    // Undoes this row's change. Otherwise the row after "another system directory" would already
    // fail at its first load.
    platform::seams::ResetAll();
  }
}

TEST_F(ModulesTest, GetProcAddressFindsOnlyExportedNames) {
  HMODULE kernel = LoadLibraryA("C:\\WINDOWS\\system32\\kernel32.dll");
  ASSERT_NE(kernel, nullptr);
  for (const char* name : {"CreateToolhelp32Snapshot", "Process32First", "Process32Next"}) {
    EXPECT_NE(GetProcAddress(kernel, name), nullptr) << name;
  }
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(kernel, "process32first"), nullptr) << "names are case-sensitive";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_EQ(GetProcAddress(kernel, "AllocateAndGetTcpExTableFromStack"), nullptr) << "another module's";
  EXPECT_EQ(GetProcAddress(kernel, nullptr), nullptr);
  EXPECT_EQ(GetProcAddress(nullptr, "Process32First"), nullptr);
  // The address of a local variable is not null, yet no load returned it, so it must be refused
  // like the null handle above.
  EXPECT_EQ(GetProcAddress(reinterpret_cast<HMODULE>(&kernel), "Process32First"), nullptr);
  FreeLibrary(kernel);
}

TEST_F(ModulesTest, FreeLibraryRefusesWhatIsNoModule) {
  int local = 0;
  // The cast on nullptr gives both list elements the type HMODULE, which the braced list needs to
  // deduce one.
  for (HMODULE bogus : {static_cast<HMODULE>(nullptr), reinterpret_cast<HMODULE>(&local)}) {
    SetLastError(0);
    EXPECT_FALSE(FreeLibrary(bogus));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
}

}  // namespace
