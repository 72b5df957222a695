/*
 * Checks that CloseHandle accepts an open handle exactly once and refuses other values. The live
 * handle count is compared with its value at the start, so a refused close must leave it alone.
 */
#include <gtest/gtest.h>

#include "platform/kernel/accounting.h"
#include "platform/kernel/kernel32.h"
#include "platform/kernel/seams.h"
#include "platform/toolhelp/tlhelp32.h"

namespace {

using platform::CurrentAccounting;

TEST(Handles, CloseHandleRefusesWhatIsNoOpenHandle) {
  int local = 0;
  const long before = CurrentAccounting().handles;
  for (HANDLE bogus :
       {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE, GetProcessHeap(), static_cast<HANDLE>(&local)}) {
    // Cleared on each round, so that the error read below comes from this call and not from the
    // one before.
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(bogus)) << bogus;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << bogus;
  }
  EXPECT_EQ(CurrentAccounting().handles, before);
}

TEST(Handles, CloseHandleFreesAnOpenHandleOnce) {
  const long before = CurrentAccounting().handles;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
  EXPECT_EQ(CurrentAccounting().handles, before + 1);
  EXPECT_TRUE(CloseHandle(snapshot));
  EXPECT_EQ(CurrentAccounting().handles, before);
  // The value is unchanged but no longer names an open handle; a second close must not take the
  // count below its start.
  EXPECT_FALSE(CloseHandle(snapshot));
  EXPECT_EQ(CurrentAccounting().handles, before);
}

}  // namespace
