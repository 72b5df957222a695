/*
 * Runs a table of addresses through IsOpenableAddress and compares each verdict with the expected
 * one.
 */
#include "platform/win32/shell_address.h"

#include <gtest/gtest.h>

namespace {

// Accepted are http and https in either letter case, with a host and complete percent escapes: %41
// passes, while %4 and %zz fail. Spaces, control characters, quotes, backslashes, raw non-ASCII
// bytes, other schemes and bare paths are refused.
TEST(ShellAddress, OpensOnlyPlainWebAddresses) {
  const struct {
    const char* address;
    bool openable;
  } cases[] = {
      {"https://kelvo.example/portlens", true},
      {"http://kelvo.example", true},
      {"HTTPS://kelvo.example/a?b=c#d", true},
      {"https://kelvo.example/%41%7e", true},
      {"https://", false},
      {"https:///path", false},
      {"https://kelvo.example/a b", false},
      {"https://kelvo.example/\tx", false},
      {"https://kelvo.example/\"x", false},
      {"https://kelvo.example/a\\b", false},
      {"https://kelvo.example/%4", false},
      {"https://kelvo.example/%zz", false},
      {"https://kelvo.example/\xc3\xa9", false},
      {"file:///C:/Windows/system32/calc.exe", false},
      {"C:\\Windows\\system32\\calc.exe", false},
      {"calc.exe", false},
      {"javascript:alert(1)", false},
      {"ftp://kelvo.example", false},
      {"", false},
      {nullptr, false},
  };
  for (const auto& c : cases) {
    // Streaming a null char pointer is undefined, so the message substitutes a text for the null
    // case.
    EXPECT_EQ(platform::win32::IsOpenableAddress(c.address), c.openable) << (c.address ? c.address : "(null)");
  }
}

}  // namespace
