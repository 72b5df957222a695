/*
 * Runs one table of texts through both trims and compares content and length with the expected
 * result. Each row builds a fresh string, because a trim changes the string it is called on. A
 * last test checks that a copy can be trimmed without touching its original.
 */
#include "platform/afx/cstring.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row serves both trims, each starting from the same text; the label names the row when a
// check fails.
struct TrimCase {
  const char* label;
  std::string text;
  std::string trimmedRight;
  std::string trimmedLeft;
};

// White space is space, \t, \n, \v, \f and \r; no byte of 0x80 or above is,
// whatever character it belongs to.
const TrimCase kTrimCases[] = {
    {"empty", "", "", ""},
    {"no blanks", "abc", "abc", "abc"},
    {"blanks around", "  a b  ", "  a b", "a b  "},
    {"every kind", " \t\n\v\f\rx \t\n\v\f\r", " \t\n\v\f\rx", "x \t\n\v\f\r"},
    {"all blank", " \t\r\n ", "", ""},
    {"one blank", " ", "", ""},
    {"inner blanks stay", "a \t b", "a \t b", "a \t b"},
    {"no-break space 0xA0", "\xa0x\xa0", "\xa0x\xa0", "\xa0x\xa0"},
    {"next line 0x85", "\x85x\x85", "\x85x\x85", "\x85x\x85"},
    {"high bytes behind blanks", " \xa0 ", " \xa0", "\xa0 "},
    {"ideographic space in UTF-8", "\xe3\x80\x80x\xe3\x80\x80", "\xe3\x80\x80x\xe3\x80\x80",
     "\xe3\x80\x80x\xe3\x80\x80"},
    {"other control bytes", "\x1c\x1dx\x1e\x1f", "\x1c\x1dx\x1e\x1f", "\x1c\x1dx\x1e\x1f"},
};

TEST(CStringTrim, TrimRightCutsOnlyTheTrailingRun) {
  for (const TrimCase& c : kTrimCases) {
    CString text(c.text.c_str());
    EXPECT_EQ(std::string(text.TrimRight()), c.trimmedRight) << c.label;
    // The length is asked of the object itself, which shows that the trim was made in place and
    // not just in the returned value. "  a b  " goes from 7 to 5.
    EXPECT_EQ(text.GetLength(), static_cast<int>(c.trimmedRight.size())) << c.label;
  }
}

TEST(CStringTrim, TrimLeftRemovesOnlyTheLeadingRun) {
  for (const TrimCase& c : kTrimCases) {
    CString text(c.text.c_str());
    EXPECT_EQ(std::string(text.TrimLeft()), c.trimmedLeft) << c.label;
    EXPECT_EQ(text.GetLength(), static_cast<int>(c.trimmedLeft.size())) << c.label;
  }
}

TEST(CStringTrim, ChangesOnlyTheStringItIsCalledOn) {
  CString original("  shared  ");
  CString copy(original);
  // The chain works only if TrimLeft hands back the string itself: 10 characters become 8, then 6.
  // If it returned a separate string, copy would keep its trailing blanks.
  copy.TrimLeft().TrimRight();
  EXPECT_EQ(copy, "shared");
  EXPECT_EQ(original, "  shared  ");
}

}  // namespace
