// CString's 16-byte storage: every operation across the 15-byte boundary,
// sources inside the text itself, zero bytes inside, and the terminator.
#include "platform/afx/compact_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/afx/cstring.h"

namespace {

using platform::CompactText;

CompactText Make(const std::string& text) {
  CompactText made;
  made.Assign(text.data(), text.size());
  return made;
}

// The copy is taken by length, not up to the first zero, so a zero byte inside the text is
// compared as well. With "zero\0byte" all nine bytes come back, where a plain C string would give
// four.
std::string Of(const CompactText& text) {
  // The terminator must follow the text wherever it is stored.
  EXPECT_EQ(text.c_str()[text.size()], '\0');
  return std::string(text.data(), text.size());
}

// The lengths sit on both sides of the boundary: 14 and 15 fit in the object, 16 and 40 do not.
// The last entry needs its explicit length of 9, since otherwise the string would end at the zero
// byte. The list is built once, so the reference stays valid for the whole run.
const std::vector<std::string>& Lengths() {
  static const std::vector<std::string> texts = {
      "",
      "a",
      std::string(14, 'b'),
      std::string(15, 'c'),
      std::string(16, 'd'),
      std::string(40, 'e'),
      std::string("zero\0byte", 9),
  };
  return texts;
}

TEST(CompactTextTest, AssignAndAppendEveryPairOfLengths) {
  for (const std::string& a : Lengths()) {
    for (const std::string& b : Lengths()) {
      CompactText text = Make(a);
      text.Assign(b.data(), b.size());
      EXPECT_EQ(Of(text), b);
      // A fresh text is needed here because Assign has just replaced a. Among the pairs, 14 + 1
      // gives 15 and still fits, while 15 + 1 gives 16 and has to move.
      text = Make(a);
      text.Append(b.data(), b.size());
      EXPECT_EQ(Of(text), a + b) << a.size() << " + " << b.size();
    }
  }
}

TEST(CompactTextTest, TruncateAndDropFrontAtEveryPosition) {
  for (const std::string& a : Lengths()) {
    // The upper bound is included: Truncate(a.size()) must change nothing and DropFront(a.size())
    // must leave an empty text.
    for (size_t n = 0; n <= a.size(); ++n) {
      CompactText text = Make(a);
      text.Truncate(n);
      EXPECT_EQ(Of(text), a.substr(0, n));
      text = Make(a);
      text.DropFront(n);
      EXPECT_EQ(Of(text), a.substr(n)) << a.size() << " drop " << n;
    }
  }
}

TEST(CompactTextTest, SourcesInsideTheTextItself) {
  for (const std::string& a : Lengths()) {
    CompactText text = Make(a);
    // The source pointer is taken before the call, so growth must not lose the old bytes before
    // they are copied. At 15 bytes the result is 30, which forces a change of storage in the
    // middle of the append.
    text.Append(text.data(), text.size());
    EXPECT_EQ(Of(text), a + a);
    // For an empty text a.size() - 1 would wrap round to the largest size_t.
    if (a.size() < 2) continue;
    text = Make(a);
    // Source and destination may overlap here, shifted by one byte, so the bytes must survive
    // being moved onto themselves.
    text.Assign(text.data() + 1, a.size() - 1);
    EXPECT_EQ(Of(text), a.substr(1));
  }
}

TEST(CompactTextTest, CopiesAndMovesAreIndependent) {
  for (const std::string& a : Lengths()) {
    CompactText original = Make(a);
    CompactText copy(original);
    // For the 15-byte text this append takes only the copy over the boundary, while the original
    // stays inside its object.
    copy.Append("x", 1);
    EXPECT_EQ(Of(original), a);
    CompactText moved(std::move(copy));
    EXPECT_EQ(Of(moved), a + "x");
    EXPECT_EQ(Of(copy), "");  // NOLINT(bugprone-use-after-move): a moved-from text is empty
    original = std::move(moved);
    EXPECT_EQ(Of(original), a + "x");
  }
}

// Every change to a copy of a long text leaves the others as they were,
// whoever goes first.
TEST(CompactTextTest, CopiesOfLongTextsStayApartWhateverChanges) {
  const std::string a(40, 'e');
  using Change = void (*)(CompactText*);
  // The results fall on both sides of 15 bytes. DropFront(5) leaves 35 and DropFront(30) leaves
  // 10, so a long text is seen both staying long and becoming short. Lambdas without captures
  // convert to the plain function pointer type.
  const std::vector<std::pair<const char*, Change>> changes = {
      {"assign", [](CompactText* t) { t->Assign("fresh text longer than fifteen", 30); }},
      {"assign short", [](CompactText* t) { t->Assign("x", 1); }},
      {"append", [](CompactText* t) { t->Append("++", 2); }},
      {"truncate long", [](CompactText* t) { t->Truncate(20); }},
      {"truncate short", [](CompactText* t) { t->Truncate(3); }},
      {"drop front long", [](CompactText* t) { t->DropFront(5); }},
      {"drop front short", [](CompactText* t) { t->DropFront(30); }},
      {"assign from itself", [](CompactText* t) { t->Assign(t->data() + 2, 20); }},
      {"copy of a short one", [](CompactText* t) { *t = Make("short"); }},
  };
  for (const auto& [name, change] : changes) {
    CompactText original = Make(a);
    CompactText copy(original);
    CompactText third;
    // Assignment onto an existing text is a different path from the copy constructor above, and
    // both must keep the texts apart.
    third = copy;
    change(&copy);
    EXPECT_EQ(Of(original), a) << name;
    EXPECT_EQ(Of(third), a) << name;
    // The same change on equal text must give the same result, so the original can be checked
    // against the copy that changed first.
    change(&original);
    EXPECT_EQ(Of(original), Of(copy)) << name;
    CompactText& same = third;
    third = same;  // self-assignment keeps the text
    EXPECT_EQ(Of(third), a) << name;
  }
  // CString copies too.
  CString name(a.c_str());
  CString row;
  row = name;
  CString kept(row);
  row += "x";
  EXPECT_EQ(name, a.c_str());
  EXPECT_EQ(kept, a.c_str());
  EXPECT_EQ(row, (a + "x").c_str());
  // A copy outlives its original; the sanitizer build checks the blocks.
  auto* first = new CompactText(Make(a));
  CompactText second(*first);
  delete first;
  EXPECT_EQ(Of(second), a);
}

TEST(CompactTextTest, CStringStaysSixteenBytesAndComparesByLength) {
  static_assert(sizeof(CString) == 16, "CString is 16 bytes");
  EXPECT_TRUE(CString("abc") == "abc");
  EXPECT_FALSE(CString("abc") == "ab");
  // Four bytes against two: a comparison that stopped at the zero byte would call these equal.
  EXPECT_FALSE(CString("ab\0c", 4) == CString("ab"));
  // A null pointer makes an empty string. The cast selects the const char* constructor.
  EXPECT_TRUE(CString(static_cast<const char*>(nullptr)) == "");
  CString path("C:\\WINDOWS");
  path = path + "\\system32\\" + "kernel32.dll";
  EXPECT_STREQ(path, "C:\\WINDOWS\\system32\\kernel32.dll");
}

}  // namespace
