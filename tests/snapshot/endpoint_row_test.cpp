/*
 * Checks that row arrays start empty, that releasing one clears both the pointer and the count,
 * and that ports become decimal text.
 */
#include "snapshot/endpoint_row.h"

#include <gtest/gtest.h>

#include "snapshot/port_text.h"

namespace {

TEST(EndpointRowTest, NewArrayHoldsEmptyRowsAndReleaseEmptiesThePair) {
  int32_t n = 3;
  CEndpointRow* rows = AllocateRows(n);
  for (int i = 0; i < n; ++i) {
    EXPECT_TRUE(rows[i].m_strProcess.IsEmpty());
    EXPECT_TRUE(rows[i].m_strStatus.IsEmpty());
  }
  // A non-empty text makes the release handle a row that holds something.
  rows[2].m_strProcess = "kept until release";
  ReleaseRowArray(rows, n);
  EXPECT_EQ(rows, nullptr);
  EXPECT_EQ(n, 0);
  ReleaseRowArray(rows, n);  // nothing held: nothing happens
  EXPECT_EQ(rows, nullptr);
}

TEST(EndpointRowTest, ZeroRowArrayIsValid) {
  int32_t n = 0;
  CEndpointRow* rows = AllocateRows(n);
  ReleaseRowArray(rows, n);
  EXPECT_EQ(rows, nullptr);
  EXPECT_EQ(n, 0);
}

// Values from 32768 up would turn negative if the port were treated as signed.
TEST(EndpointRowTest, PortTextIsPlainDecimal) {
  const struct {
    uint16_t port;
    const char* text;
  } cases[] = {{0, "0"}, {7, "7"}, {80, "80"}, {8080, "8080"}, {32768, "32768"}, {65535, "65535"}};
  for (const auto& c : cases) EXPECT_STREQ(PortText(c.port), c.text);
}

}  // namespace
