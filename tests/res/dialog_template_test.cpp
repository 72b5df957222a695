/*
 * Builds extended dialog templates byte by byte and checks what ParseDialogTemplateEx makes of
 * them. Header and Item write well-formed parts into one builder, and the tests vary, cut or
 * overwrite the result. Success is checked field by field; failure must return no dialog and give
 * a reason containing an expected phrase. Offsets matter throughout, because items start on DWORD
 * boundaries counted from the start of the template.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/res/dialog_template.h"
#include "tests/res/byte_builder.h"

namespace platform::res {
namespace {

using res_test::ByteBuilder;

// Header of an extended template without a font: menu 7 by ordinal, a
// window class by name, caption "Find".
ByteBuilder Header(uint16_t items, uint32_t style = 0x80C80000) {
  ByteBuilder b;
  // The fixed part takes 26 bytes: 16 up to the style, 2 for the item count and 8 for position and
  // size. The default style lacks the 0x40 bit, so no font block may follow the caption.
  b.U16(1).U16(0xFFFF).U32(11).U32(0x8).U32(style).U16(items);
  b.I16(-5).I16(10).I16(200).I16(100);
  // These add 4, 28 and 10 bytes, which brings the header to 68, already a multiple of 4.
  b.Ordinal(7).Sz("MyDialogClass").Sz("Find");
  return b;
}

// Appends one item to a builder that already holds the header. A class ordinal of 0 selects the
// class name instead, so className matters only in that case.
void Item(ByteBuilder& b, uint16_t classOrdinal, const std::string& className, int32_t id, const std::string& title,
          const std::vector<uint8_t>& extra) {
  b.AlignDword();
  // The fixed part of an item is 24 bytes, with a 32-bit id at its end.
  b.U32(3).U32(0x200).U32(0x50010000).I16(1).I16(2).I16(30).I16(14).I32(id);
  if (classOrdinal)
    b.Ordinal(classOrdinal);
  else
    b.Sz(className);
  b.Sz(title);
  // The size word is written even when there is no creation data, so an item without any still
  // ends in two zero bytes.
  b.U16(static_cast<uint16_t>(extra.size())).Bytes(extra);
}

TEST(DialogTemplateTest, ReadsHeaderWithoutFontAndVariedItems) {
  ByteBuilder b = Header(4);
  // The item runs from byte 68 to 107: 24 fixed, 4 class, 6 title, 2 size and 3 data. One padding
  // byte puts the next item at 108.
  Item(b, 0x0080, "", 1, "OK", {0xAA, 0xBB, 0xCC});  // odd size: next item is padded
  Item(b, 0, "Edit", 1001, "", {});
  Item(b, 0x0085, "", -1, "", {});
  // The id needs more than 16 bits, so reading it as a word would give 0x2345.
  Item(b, 0x0090, "", 0x12345, "x", {});

  std::string error;
  auto dlg = ParseDialogTemplateEx(b.Get().data(), b.Size(), &error);
  ASSERT_TRUE(dlg) << error;
  EXPECT_EQ(dlg->helpId, 11u);
  EXPECT_EQ(dlg->exStyle, 0x8u);
  EXPECT_EQ(dlg->style, 0x80C80000u);
  EXPECT_EQ(dlg->x, -5);
  EXPECT_EQ(dlg->cx, 200);
  EXPECT_TRUE(dlg->menu.isOrdinal);
  EXPECT_EQ(dlg->menu.ordinal, 7);
  EXPECT_FALSE(dlg->windowClass.isOrdinal);
  EXPECT_EQ(dlg->windowClass.text, "MyDialogClass");
  EXPECT_EQ(dlg->caption, "Find");
  EXPECT_FALSE(dlg->hasFont);
  EXPECT_TRUE(dlg->typeface.empty());
  ASSERT_EQ(dlg->items.size(), 4u);

  const DialogItem& ok = dlg->items[0];
  EXPECT_EQ(ok.helpId, 3u);
  EXPECT_EQ(ok.exStyle, 0x200u);
  EXPECT_EQ(ok.style, 0x50010000u);
  EXPECT_EQ(ok.className, "Button");
  EXPECT_EQ(ok.windowClass.ordinal, 0x0080);
  EXPECT_EQ(ok.title.text, "OK");
  EXPECT_EQ(ok.creationData, (std::vector<uint8_t>{0xAA, 0xBB, 0xCC}));

  // A class given by name keeps its text form, even though the same class also has an ordinal.
  EXPECT_FALSE(dlg->items[1].windowClass.isOrdinal);
  EXPECT_EQ(dlg->items[1].className, "Edit");
  EXPECT_EQ(dlg->items[1].id, 1001);
  EXPECT_TRUE(dlg->items[1].title.IsEmpty());

  EXPECT_EQ(dlg->items[2].className, "ComboBox");
  EXPECT_EQ(dlg->items[2].id, -1);

  // An ordinal that names no predefined class keeps only the ordinal.
  EXPECT_TRUE(dlg->items[3].className.empty());
  EXPECT_EQ(dlg->items[3].windowClass.ordinal, 0x0090);
  EXPECT_EQ(dlg->items[3].id, 0x12345);
}

TEST(DialogTemplateTest, ReadsFontWhenStyleAsksForIt) {
  ByteBuilder b = Header(0, 0x80C80040);
  // The 0x40 bit in the style announces this block: point size, weight, italic flag, charset, then
  // the typeface. Here it ends the template, as there are no items.
  b.U16(9).U16(700).U8(1).U8(204).Sz("Tahoma");
  auto dlg = ParseDialogTemplateEx(b.Get().data(), b.Size());
  ASSERT_TRUE(dlg);
  EXPECT_TRUE(dlg->hasFont);
  EXPECT_EQ(dlg->pointSize, 9);
  EXPECT_EQ(dlg->weight, 700);
  EXPECT_TRUE(dlg->italic);
  EXPECT_EQ(dlg->charset, 204);
  EXPECT_EQ(dlg->typeface, "Tahoma");
  EXPECT_TRUE(dlg->items.empty());
}

TEST(DialogTemplateTest, ConvertsUtf16TextToUtf8) {
  ByteBuilder b;
  b.U16(1).U16(0xFFFF).U32(0).U32(0).U32(0).U16(0).I16(0).I16(0).I16(10).I16(10);
  // A single zero word stands for an absent menu, and another for the default window class.
  b.U16(0).U16(0);
  // "Я€😀" then an unpaired high surrogate.
  b.U16(0x042F).U16(0x20AC).U16(0xD83D).U16(0xDE00).U16(0xD800).U16(0);
  auto dlg = ParseDialogTemplateEx(b.Get().data(), b.Size());
  ASSERT_TRUE(dlg);
  // The pair D83D DE00 joins into U+1F600, which takes four bytes. The lone surrogate has no code
  // point of its own and becomes U+FFFD, written EF BF BD.
  EXPECT_EQ(dlg->caption, "\xD0\xAF\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD");
}

TEST(DialogTemplateTest, PredefinedClassNames) {
  EXPECT_EQ(PredefinedClassName(0x0080), "Button");
  EXPECT_EQ(PredefinedClassName(0x0081), "Edit");
  EXPECT_EQ(PredefinedClassName(0x0082), "Static");
  EXPECT_EQ(PredefinedClassName(0x0083), "ListBox");
  EXPECT_EQ(PredefinedClassName(0x0084), "ScrollBar");
  EXPECT_EQ(PredefinedClassName(0x0085), "ComboBox");
  // The values just outside the range 0x80 to 0x85 must give no name.
  EXPECT_EQ(PredefinedClassName(0x0086), "");
  EXPECT_EQ(PredefinedClassName(0x007F), "");
}

// The cases fail at successively later parts of the template, and the reason must name the part
// that could not be read.
TEST(DialogTemplateTest, MalformedTemplatesFailWithAReason) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* error;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}, "truncated header"});
  {
    // An old-style DLGTEMPLATE starts with its style, not 1, 0xFFFF.
    ByteBuilder b;
    // Read as words, this style begins 0x0000, 0x80C8, which cannot be mistaken for 1, 0xFFFF.
    b.U32(0x80C80000).U32(0).U16(0).I16(0).I16(0).I16(10).I16(10).U16(0).U16(0).U16(0);
    cases.push_back({"old-style template", b.Get(), "not an extended template"});
  }
  {
    ByteBuilder b = Header(0);
    auto bytes = b.Get();
    bytes[0] = 2;
    cases.push_back({"version 2", bytes, "not an extended template"});
  }
  {
    auto bytes = Header(0).Get();
    // The cut falls inside the 26-byte fixed part, after x and before y.
    bytes.resize(20);
    cases.push_back({"header cut in its sizes", bytes, "truncated header"});
  }
  {
    ByteBuilder b;
    b.U16(1).U16(0xFFFF).U32(0).U32(0).U32(0).U16(0).I16(0).I16(0).I16(10).I16(10);
    b.U16(0xFFFF);  // ordinal menu without its value
    cases.push_back({"menu ordinal cut", b.Get(), "truncated menu"});
  }
  {
    ByteBuilder b;
    b.U16(1).U16(0xFFFF).U32(0).U32(0).U32(0).U16(0).I16(0).I16(0).I16(10).I16(10);
    b.U16(0).U16(0).U16('A').U16('B');  // caption without terminator
    cases.push_back({"unterminated caption", b.Get(), "truncated caption"});
  }
  {
    ByteBuilder b = Header(0, 0x40);
    // The charset byte and the typeface are both absent.
    b.U16(8).U16(0).U8(0);
    cases.push_back({"font cut", b.Get(), "truncated font"});
  }
  {
    ByteBuilder b = Header(0, 0x40);
    b.U16(8).U16(0).U8(0).U8(1).U16('M').U16('S');
    cases.push_back({"unterminated typeface", b.Get(), "truncated font"});
  }
  {
    ByteBuilder b = Header(2);
    // The only item ends at byte 102 while the header counts two, so the reason names control 2,
    // counting from one.
    Item(b, 0x0082, "", -1, "a", {});
    cases.push_back({"fewer items than counted", b.Get(), "control 2"});
  }
  {
    ByteBuilder b = Header(1);
    Item(b, 0x0082, "", -1, "a", {});
    auto bytes = b.Get();
    // With no creation data the last two bytes are the size word, and this changes its low byte.
    bytes[bytes.size() - 2] = 0x10;  // creation data of 16 bytes that are not there
    cases.push_back({"creation data past the end", bytes, "creation data"});
  }
  {
    ByteBuilder b = Header(1);
    // Only 16 of the 24 fixed bytes are present; cx, cy and the id are absent.
    b.AlignDword().U32(0).U32(0).U32(0).I16(0).I16(0);
    cases.push_back({"item header cut", b.Get(), "truncated item header"});
  }
  {
    ByteBuilder b = Header(1);
    b.AlignDword().U32(0).U32(0).U32(0).I16(0).I16(0).I16(0).I16(0).I32(1).U16('X');
    cases.push_back({"item class cut", b.Get(), "truncated item class"});
  }
  {
    ByteBuilder b = Header(1);
    b.AlignDword().U32(0).U32(0).U32(0).I16(0).I16(0).I16(0).I16(0).I32(1).Ordinal(0x82);
    // The marker promises an ordinal, but the template ends before its number.
    b.U16(0xFFFF);
    cases.push_back({"item title cut", b.Get(), "truncated item title"});
  }
  {
    // The item would start on the padding that is missing.
    ByteBuilder b;
    b.U16(1).U16(0xFFFF).U32(0).U32(0).U32(0).U16(1).I16(0).I16(0).I16(10).I16(10);
    b.U16(0).U16(0).U16('A').U16(0);  // 34 bytes: the item must start at 36
    cases.push_back({"padding before item missing", b.Get(), "DWORD boundary"});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> copy = c.bytes;
    std::string error;
    // Empty input is passed as a null pointer with size 0, which the parser must refuse without
    // reading.
    auto dlg = ParseDialogTemplateEx(copy.empty() ? nullptr : copy.data(), copy.size(), &error);
    EXPECT_FALSE(dlg);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace platform::res
