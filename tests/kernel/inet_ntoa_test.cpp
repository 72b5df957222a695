// inet_ntoa against the C library's own formatting, and its buffer rule.
#include "platform/winsock/winsock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The bytes are copied in memory order, so a comes first whatever the byte order of the host. That
// is the network order s_addr is meant to hold; a shifted integer would depend on the machine.
in_addr Address(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  const uint8_t bytes[4] = {a, b, c, d};
  in_addr address;
  std::memcpy(&address.s_addr, bytes, sizeof bytes);
  return address;
}

TEST(InetNtoaTest, EveryPartWidthInEveryPosition) {
  // Widths 1, 2 and 3 and their edges, in each of the four places.
  const uint8_t values[] = {0, 1, 9, 10, 99, 100, 199, 200, 255};
  for (int place = 0; place < 4; ++place) {
    for (uint8_t value : values) {
      uint8_t parts[4] = {127, 0, 0, 1};
      parts[place] = value;
      // The longest address has 15 characters, and the terminator makes 16.
      char expected[16];
      std::snprintf(expected, sizeof expected, "%u.%u.%u.%u", parts[0], parts[1], parts[2], parts[3]);
      EXPECT_STREQ(inet_ntoa(Address(parts[0], parts[1], parts[2], parts[3])), expected);
    }
  }
  EXPECT_STREQ(inet_ntoa(Address(255, 255, 255, 255)), "255.255.255.255");
  EXPECT_STREQ(inet_ntoa(Address(0, 0, 0, 0)), "0.0.0.0");
}

TEST(InetNtoaTest, TheNextCallOverwritesTheBuffer) {
  const char* first = inet_ntoa(Address(10, 0, 0, 1));
  // The text must be copied before the second call, which writes over it.
  const std::string copy = first;
  const char* second = inet_ntoa(Address(192, 168, 100, 254));
  // This compares the pointers, not the texts: both calls return the same buffer.
  EXPECT_EQ(first, second);
  EXPECT_EQ(copy, "10.0.0.1");
  EXPECT_STREQ(second, "192.168.100.254");
}

}  // namespace
