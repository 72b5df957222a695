/*
 * Checks that the Windows directory is trimmed at its end only, that a library path is plain
 * concatenation, and that a failed read gives a placeholder text instead of an empty string. Tests
 * swap directories in through the platform seams, and the fixture resets those after each test.
 */
#include "process/system_paths.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/seams.h"

namespace {

class SystemPathsTest : public ::testing::Test {
 protected:
  // The seam settings live outside the fixture, so without this a directory set by one test would
  // reach the next.
  void TearDown() override { platform::seams::ResetAll(); }
};

TEST_F(SystemPathsTest, AppendsTheFileTextToTheWindowsDirectory) {
  EXPECT_EQ(GetWindowsDir(), "C:\\WINDOWS");
  EXPECT_EQ(GetSystemLibraryPath("\\system32\\iphlpapi.dll"), "C:\\WINDOWS\\system32\\iphlpapi.dll");
}

TEST_F(SystemPathsTest, KeepsTheBackslashOfADriveRootDirectory) {
  platform::seams::SetWindowsDirectory("C:\\");
  EXPECT_EQ(GetWindowsDir(), "C:\\");
  // The suffix brings its own backslash and none is dropped, so a drive root yields two in a row.
  EXPECT_EQ(GetSystemLibraryPath("\\system32\\kernel32.dll"), "C:\\\\system32\\kernel32.dll");
}

TEST_F(SystemPathsTest, RemovesTrailingWhiteSpaceOnly) {
  platform::seams::SetWindowsDirectory(" \tC:\\WIN DOWS \t\r\n\v\f ");
  EXPECT_EQ(GetWindowsDir(), " \tC:\\WIN DOWS");
  EXPECT_EQ(GetSystemLibraryPath("\\system32\\iphlpapi.dll"), " \tC:\\WIN DOWS\\system32\\iphlpapi.dll");
}

TEST_F(SystemPathsTest, GivesTheErrorPlaceholderWhenTheDirectoryCannotBeRead) {
  platform::seams::SetWindowsDirectory(nullptr);
  // The space at the end belongs to the placeholder; trimming does not touch it.
  EXPECT_EQ(GetWindowsDir(), "error ");
  EXPECT_EQ(GetSystemLibraryPath("\\system32\\iphlpapi.dll"), "error \\system32\\iphlpapi.dll");
}

// The buffer holds 260 characters with the terminator.
TEST_F(SystemPathsTest, GivesTheErrorPlaceholderWhenTheDirectoryDoesNotFit) {
  struct Case {
    size_t length;
    bool fits;
  };
  for (Case c : {Case{259, true}, Case{260, false}, Case{261, false}, Case{1000, false}}) {
    // The prefix takes 3 characters, so length 259 means 256 letters, and the terminator then
    // fills the buffer exactly.
    const std::string dir = "C:\\" + std::string(c.length - 3, 'd');
    platform::seams::SetWindowsDirectory(dir.c_str());
    EXPECT_EQ(std::string(GetWindowsDir()), c.fits ? dir : "error ") << c.length;
  }
}

}  // namespace
