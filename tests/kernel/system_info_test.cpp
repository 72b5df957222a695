/*
 * Checks how the Windows directory and the version record are reported, first with the defaults
 * and then with values set through the seams. Most checks concern the caller's buffer: a size that
 * does not suit must give the documented result and leave the buffer as it was. The fixture resets
 * the seams after each test, so a changed directory or version does not reach the next one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/kernel/kernel32.h"
#include "platform/kernel/seams.h"

namespace {

class SystemInfoTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::seams::ResetAll(); }
};

// The return value: the length written, 0 on failure, or the size needed
// (terminator included) with nothing written.
TEST_F(SystemInfoTest, GetWindowsDirectoryReturnsLengthZeroOrTheSizeNeeded) {
  const std::string dir = "C:\\WINDOWS";
  struct Case {
    UINT size;
    UINT result;
    bool written;
  };
  // The directory takes 10 characters and a terminator. A size of 11 just fits and returns 10; a
  // size of 10 is one short and returns 11.
  for (Case c :
       {Case{MAX_PATH, 10, true}, Case{11, 10, true}, Case{10, 11, false}, Case{1, 11, false}, Case{0, 11, false}}) {
    char buffer[MAX_PATH];
    // The fill makes a write visible: after a refused call the first byte must still be 'Z', not a
    // letter of the path or a terminator.
    std::memset(buffer, 'Z', sizeof buffer);
    EXPECT_EQ(GetWindowsDirectoryA(buffer, c.size), c.result) << c.size;
    if (c.written) {
      EXPECT_STREQ(buffer, dir.c_str()) << c.size;
    } else {
      EXPECT_EQ(buffer[0], 'Z') << c.size;
    }
  }
  // With size 0 a null buffer is allowed, so a caller can ask for the size first.
  EXPECT_EQ(GetWindowsDirectoryA(nullptr, 0), 11u);

  platform::seams::SetWindowsDirectory(nullptr);
  char buffer[MAX_PATH] = "untouched";
  EXPECT_EQ(GetWindowsDirectoryA(buffer, MAX_PATH), 0u);
  EXPECT_STREQ(buffer, "untouched");
}

TEST_F(SystemInfoTest, GetWindowsDirectoryGivesWhatTheSeamSets) {
  platform::seams::SetWindowsDirectory("C:\\");
  char buffer[MAX_PATH];
  // The trailing backslash of a root directory is kept and counted.
  EXPECT_EQ(GetWindowsDirectoryA(buffer, MAX_PATH), 3u);
  EXPECT_STREQ(buffer, "C:\\");
}

TEST_F(SystemInfoTest, GetVersionExChecksTheRecordSize) {
  static_assert(sizeof(OSVERSIONINFOA) == 148, "the narrow version record is 148 bytes");
  OSVERSIONINFOA info;
  std::memset(&info, 0, sizeof info);
  // The caller states the record size before the call; it is the only field read from the record.
  info.dwOSVersionInfoSize = sizeof info;
  ASSERT_TRUE(GetVersionExA(&info));
  EXPECT_EQ(info.dwMajorVersion, 5u);
  EXPECT_EQ(info.dwMinorVersion, 1u);
  EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));

  // The size must match exactly: 147 and 149 miss 148 by one on either side, and a larger record
  // is refused as well.
  for (DWORD size : {DWORD{0}, DWORD{147}, DWORD{149}, DWORD{156}}) {
    std::memset(&info, 0, sizeof info);
    info.dwOSVersionInfoSize = size;
    SetLastError(0);
    EXPECT_FALSE(GetVersionExA(&info)) << size;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER)) << size;
    // The record was zeroed before the call, so a zero here shows that the refused call did not
    // fill in the version.
    EXPECT_EQ(info.dwMajorVersion, 0u) << size;
  }
  EXPECT_FALSE(GetVersionExA(nullptr));
}

TEST_F(SystemInfoTest, GetVersionExGivesTheMajorVersionTheSeamSets) {
  platform::seams::SetMajorVersion(4);
  OSVERSIONINFOA info;
  info.dwOSVersionInfoSize = sizeof info;
  ASSERT_TRUE(GetVersionExA(&info));
  EXPECT_EQ(info.dwMajorVersion, 4u);
}

}  // namespace
