/*
 * Checks the seams themselves: that ResetAll() undoes the other seams' changes and drops what is
 * still held, and that a failing FreeLibrary and a removed module keep the reference count right.
 * The seams change state shared by the whole process, so the fixture resets it after each test.
 * SnapshotHolds() shows from outside which kernel reader is in use, by looking for a process in a
 * new snapshot.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/kernel/accounting.h"
#include "platform/kernel/kernel32.h"
#include "platform/kernel/seams.h"
#include "fixture_kernel_reader.h"
#include "platform/linux/kernel_reader.h"
#include "platform/toolhelp/tlhelp32.h"

namespace {

using platform::CurrentAccounting;

void NoOp() {}

class Seams : public ::testing::Test {
 protected:
  void TearDown() override { platform::seams::ResetAll(); }
};

// False means either that no snapshot could be made or that the process isn't in it.
bool SnapshotHolds(DWORD pid) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32 entry;
  entry.dwSize = sizeof entry;
  bool found = false;
  // Process32Next runs once more after a match and may overwrite entry, which is why the result is
  // kept in found.
  for (BOOL more = Process32First(snapshot, &entry); more && !found; more = Process32Next(snapshot, &entry)) {
    found = entry.th32ProcessID == pid;
  }
  CloseHandle(snapshot);
  return found;
}

TEST_F(Seams, ResetAllPutsTheShippedStateBack) {
  const char* kernelPath = "C:\\WINDOWS\\system32\\kernel32.dll";
  // This reference and the snapshot below are never released by the test, so the zero counts later
  // can only come from ResetAll().
  HMODULE held = LoadLibraryA(kernelPath);
  ASSERT_NE(held, nullptr);
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);

  platform::seams::SetWindowsDirectory("D:\\ELSEWHERE");
  platform::seams::SetMajorVersion(4);
  platform::seams::SetExport("kernel32.dll", "Process32First", nullptr);
  platform::seams::SetExport("kernel32.dll", "Extra", &NoOp);
  platform::seams::RemoveModule("iphlpapi.dll");
  platform::seams::SetFreeLibraryFails(true);
  platform::seams::SetKernelReader(std::make_shared<platform::FixtureKernelReader>("/nonexistent"));
  // Shows that the replaced reader took effect; otherwise finding the process after the reset
  // would prove nothing.
  ASSERT_FALSE(SnapshotHolds(static_cast<DWORD>(getpid())));

  platform::seams::ResetAll();

  const platform::Accounting after = CurrentAccounting();
  EXPECT_EQ(after.moduleRefs, 0) << "references still held are dropped";
  EXPECT_EQ(after.handles, 0) << "handles still open are dropped";
  EXPECT_FALSE(CloseHandle(snapshot));

  char dir[MAX_PATH];
  // The length leaves out the terminating null: "C:\\WINDOWS" has 10 characters.
  ASSERT_EQ(GetWindowsDirectoryA(dir, MAX_PATH), 10u);
  EXPECT_STREQ(dir, "C:\\WINDOWS");
  OSVERSIONINFOA info;
  info.dwOSVersionInfoSize = sizeof info;
  ASSERT_TRUE(GetVersionExA(&info));
  EXPECT_EQ(info.dwMajorVersion, 5u);

  HMODULE kernel = LoadLibraryA(kernelPath);
  ASSERT_NE(kernel, nullptr);
  EXPECT_NE(GetProcAddress(kernel, "Process32First"), nullptr);
  EXPECT_EQ(GetProcAddress(kernel, "Extra"), nullptr);
  EXPECT_TRUE(FreeLibrary(kernel)) << "FreeLibrary works again";
  HMODULE iphlpapi = LoadLibraryA("C:\\WINDOWS\\system32\\iphlpapi.dll");
  EXPECT_NE(iphlpapi, nullptr);
  FreeLibrary(iphlpapi);

  EXPECT_TRUE(SnapshotHolds(static_cast<DWORD>(getpid()))) << "the live kernel again";
  // Everything opened since the reset was closed again, so the counts must match those taken right
  // after it.
  EXPECT_EQ(CurrentAccounting(), after);
}

TEST_F(Seams, SetFreeLibraryFailsKeepsTheReference) {
  HMODULE kernel = LoadLibraryA("C:\\WINDOWS\\system32\\kernel32.dll");
  ASSERT_NE(kernel, nullptr);
  platform::seams::SetFreeLibraryFails(true);
  EXPECT_FALSE(FreeLibrary(kernel));
  EXPECT_EQ(CurrentAccounting().moduleRefs, 1);
  platform::seams::SetFreeLibraryFails(false);
  EXPECT_TRUE(FreeLibrary(kernel));
  EXPECT_EQ(CurrentAccounting().moduleRefs, 0);
}

TEST_F(Seams, RemoveModuleDropsItsReferencesAndStopsLoads) {
  HMODULE iphlpapi = LoadLibraryA("C:\\WINDOWS\\system32\\iphlpapi.dll");
  ASSERT_NE(iphlpapi, nullptr);
  const long refs = CurrentAccounting().moduleRefs;
  // Upper case here and lower case in the load: the name must match either way.
  platform::seams::RemoveModule("IPHLPAPI.DLL");
  EXPECT_EQ(CurrentAccounting().moduleRefs, refs - 1);
  EXPECT_EQ(LoadLibraryA("C:\\WINDOWS\\system32\\iphlpapi.dll"), nullptr);
}

}  // namespace
