#include "platform/qt/list_row.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using platform::ui::ListRow;

std::vector<std::string> Cells(const ListRow& row, size_t count) {
  std::vector<std::string> cells;
  for (size_t i = 0; i < count; ++i) cells.emplace_back(row.Cell(i));
  return cells;
}

TEST(ListRowTest, CellsSetInAnyOrderReadBackAndOthersStayEmpty) {
  ListRow row;
  EXPECT_EQ(Cells(row, 3), (std::vector<std::string>{"", "", ""}));
  EXPECT_TRUE(row.SetCell(4, "ESTAB"));  // past every stored cell
  EXPECT_TRUE(row.SetCell(0, "portlens-loadgen"));
  EXPECT_TRUE(row.SetCell(2, "127.0.0.1"));
  EXPECT_EQ(Cells(row, 7), (std::vector<std::string>{"portlens-loadgen", "", "127.0.0.1", "", "ESTAB", "", ""}));
  // The same length is written in place; others move what follows.
  EXPECT_TRUE(row.SetCell(4, "CLOSE"));
  EXPECT_TRUE(row.SetCell(2, "10.0.0.1"));
  EXPECT_TRUE(row.SetCell(0, ""));
  EXPECT_EQ(Cells(row, 6), (std::vector<std::string>{"", "", "10.0.0.1", "", "CLOSE", ""}));
  EXPECT_EQ(row.Cell(1000), "");
}

TEST(ListRowTest, UnchangedTextIsReportedAsSuch) {
  ListRow row;
  EXPECT_FALSE(row.SetCell(3, ""));  // empty already, nothing stored
  EXPECT_TRUE(row.SetCell(1, "TCP"));
  EXPECT_FALSE(row.SetCell(1, "TCP"));
  // Cell 0 was never set, though a later cell is stored; setting it to empty is still no change.
  EXPECT_FALSE(row.SetCell(0, ""));
  EXPECT_TRUE(row.SetCell(1, "UDP"));
}

TEST(ListRowTest, ZeroByteEndsTheText) {
  ListRow row;
  // The explicit length carries the zero byte into SetCell, where a plain literal would stop after
  // "ab". Cell 1 then shows that "cd" does not spill into the next cell.
  row.SetCell(0, std::string_view("ab\0cd", 5));
  row.SetCell(1, "x");
  EXPECT_EQ(row.Cell(0), "ab");
  EXPECT_EQ(row.Cell(1), "x");
}

TEST(ListRowTest, MovesHandOverTheCells) {
  ListRow row;
  row.SetCell(1, std::string(300, 'n'));
  ListRow moved(std::move(row));
  EXPECT_EQ(moved.Cell(1), std::string(300, 'n'));
  ListRow assigned;
  assigned.SetCell(0, "old");
  assigned = std::move(moved);
  // The old text is gone: a move replaces the whole row and does not merge cells.
  EXPECT_EQ(assigned.Cell(0), "");
  EXPECT_EQ(assigned.Cell(1).size(), 300u);
}

// Random edits against plain strings: every cell always reads back as set.
TEST(ListRowTest, RandomEditsMatchPlainStrings) {
  const std::vector<std::string> texts = {
      "", "a", "TCP", "127.0.0.1", "portlens-loadgen", std::string(40, 'x'), std::string(300, 'y')};
  // A fixed seed makes a failing step number repeatable.
  std::mt19937 random(7);
  ListRow row;
  std::vector<std::string> expected(9);
  for (int step = 0; step < 5000; ++step) {
    const size_t index = random() % expected.size();
    const std::string& text = texts[random() % texts.size()];
    // expected[index] still holds the previous text here, so it may be updated only after this
    // comparison.
    EXPECT_EQ(row.SetCell(index, text), expected[index] != text);
    expected[index] = text;
    ASSERT_EQ(Cells(row, expected.size()), expected) << "step " << step;
  }
}

// The same with the place each write leaves handed to the next, as the list
// writes an item: mostly the next cell in order, at times another, so that
// places of every kind (a cell stored or not, rewritten in place or moved,
// unchanged) are used and passed over.
TEST(ListRowTest, EditsFromTheLastPlaceMatchPlainStrings) {
  const std::vector<std::string> texts = {"", "a", "TCP", "127.0.0.1", "portlens-loadgen", std::string(300, 'y')};
  std::mt19937 random(11);
  ListRow row;
  ListRow::Place place;
  std::vector<std::string> expected(9);
  size_t index = 0;
  for (int step = 0; step < 5000; ++step) {
    index = random() % 4 == 0 ? random() % expected.size() : (index + 1) % expected.size();
    const std::string& text = texts[random() % texts.size()];
    EXPECT_EQ(row.SetCell(index, text, &place), expected[index] != text) << "step " << step;
    expected[index] = text;
    ASSERT_EQ(Cells(row, expected.size()), expected) << "step " << step;
  }
}

}  // namespace
