// The list's cell keeps every text byte-exact across the inline/heap
// boundary, through reassignment and moves.
#include "platform/qt/list_cell.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using platform::ui::ListCell;

std::vector<std::string> Texts() {
  return {
      "",
      "TCP",
      "255.255.255.255",                // 15 bytes: the longest inline text
      "a 16-byte text..",               // the shortest one on the heap
      std::string(300, 'x'),
      std::string("nul\0inside", 10),
      "\x7f\xff\xfe non-UTF-8 \x7f",    // bytes that look like the heap marker
      std::string(14, '\x7f') + "\x7f",  // 15 marker bytes inline
  };
}

TEST(ListCellTest, EveryTextRoundTripsAfterEveryOther) {
  for (const std::string& first : Texts()) {
    for (const std::string& second : Texts()) {
      ListCell cell;
      cell.Assign(first);
      EXPECT_EQ(cell.Text(), first);
      cell.Assign(second);
      EXPECT_EQ(cell.Text(), second) << "after " << first.size() << " bytes";
    }
  }
}

TEST(ListCellTest, MovesCarryTheTextAndLeaveTheSourceEmpty) {
  for (const std::string& text : Texts()) {
    ListCell source;
    source.Assign(text);
    ListCell moved(std::move(source));
    EXPECT_EQ(moved.Text(), text);
    EXPECT_EQ(source.Text(), "");  // NOLINT(bugprone-use-after-move): a moved-from cell is empty

    ListCell target;
    target.Assign(std::string(40, 'y'));
    target = std::move(moved);
    EXPECT_EQ(target.Text(), text);
    EXPECT_EQ(moved.Text(), "");  // NOLINT(bugprone-use-after-move)
  }
}

}  // namespace
