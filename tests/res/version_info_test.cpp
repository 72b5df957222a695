/*
 * Builds version resources as nested blocks and checks what ParseVersionInfo reads from them and
 * which damaged ones it refuses. Block lays out one node and computes its length from the finished
 * bytes, so records are assembled from the leaves up: Text and Translations supply the leaves, and
 * Record wraps the fixed part and the children in the root. Value lengths are passed in
 * separately, which lets a test declare one that disagrees with the data. Failure cases change
 * bytes after assembly or declare false lengths, then match part of the error message.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/res/version_info.h"
#include "tests/res/byte_builder.h"

namespace platform::res {
namespace {

using res_test::ByteBuilder;
using Bytes = std::vector<uint8_t>;

// One block: header, key, value, children; wLength covers all but the final
// padding. Blocks are laid at DWORD offsets, as in a record.
Bytes Block(const std::string& key, uint16_t type, uint16_t valueLength, const Bytes& value,
            const std::vector<Bytes>& children = {}) {
  // The length is written as zero and patched once the size is known. Padding goes before each
  // child and not after the last, so the length stops at the last content byte.
  ByteBuilder b;
  b.U16(0).U16(valueLength).U16(type).Sz(key).AlignDword().Bytes(value);
  for (const Bytes& child : children) b.AlignDword().Bytes(child);
  b.PatchU16(0, static_cast<uint16_t>(b.Size()));
  return b.Get();
}

Bytes Utf16(const std::string& text, bool terminated = true) {
  ByteBuilder b;
  // The cast to uint8_t keeps characters above 0x7F from being sign-extended into a wrong 16-bit
  // unit.
  for (char c : text) b.U16(static_cast<uint8_t>(c));
  if (terminated) b.U16(0);
  return b.Get();
}

Bytes Text(const std::string& key, const std::string& value) {
  return Block(key, 1, static_cast<uint16_t>(value.size() + 1), Utf16(value));
}

Bytes Fixed(uint32_t signature = kFixedFileInfoSignature) {
  ByteBuilder b;
  b.U32(signature).U32(0x10000).U32(0x00020003).U32(0x00040005).U32(0x00060007).U32(0x00080009);
  b.U32(0x3F).U32(0x1).U32(0x40004).U32(2).U32(3).U32(0x11).U32(0x22);
  return b.Get();
}

Bytes Translations(const std::vector<uint16_t>& words) {
  ByteBuilder b;
  for (uint16_t w : words) b.U16(w);
  return b.Get();
}

// The root value is binary, so its length is in bytes. Passing empty bytes gives length zero, a
// record without a fixed part.
Bytes Record(const Bytes& fixed, const std::vector<Bytes>& children) {
  return Block("VS_VERSION_INFO", 0, static_cast<uint16_t>(fixed.size()), fixed, children);
}

// Each string table key spells a language and code page in hex, matching one translation pair:
// "040904b0" goes with 0x0409, 0x04B0.
Bytes FullRecord() {
  return Record(Fixed(),
                {
                    Block("StringFileInfo", 1, 0, {},
                          {
                              Block("040904b0", 1, 0, {}, {Text("FileVersion", "2.3.4.5"), Text("Comments", "")}),
                              Block("041904e3", 1, 0, {}, {Text("ProductName", "Lens")}),
                          }),
                    Block("VarFileInfo", 1, 0, {},
                          {
                              Block("Translation", 0, 8, Translations({0x0409, 0x04B0, 0x0419, 0x04E3})),
                          }),
                });
}

TEST(VersionInfoTest, ReadsFixedPartTablesAndTranslations) {
  Bytes record = FullRecord();
  std::string error;
  auto info = ParseVersionInfo(record.data(), record.size(), &error);
  ASSERT_TRUE(info) << error;
  EXPECT_EQ(info->key, "VS_VERSION_INFO");
  ASSERT_TRUE(info->fixed);
  EXPECT_EQ(FormatVersion(info->fixed->fileVersionMS, info->fixed->fileVersionLS), "2.3.4.5");
  EXPECT_EQ(FormatVersion(info->fixed->productVersionMS, info->fixed->productVersionLS), "6.7.8.9");
  EXPECT_EQ(info->fixed->fileFlagsMask, 0x3Fu);
  EXPECT_EQ(info->fixed->fileFlags, 1u);
  EXPECT_EQ(info->fixed->fileOS, 0x40004u);
  EXPECT_EQ(info->fixed->fileType, 2u);
  EXPECT_EQ(info->fixed->fileSubtype, 3u);
  EXPECT_EQ(info->fixed->fileDateMS, 0x11u);
  EXPECT_EQ(info->fixed->fileDateLS, 0x22u);

  ASSERT_EQ(info->stringTables.size(), 2u);
  EXPECT_EQ(info->stringTables.at("040904b0").at("FileVersion"), "2.3.4.5");
  // An empty text must still appear in the table; at() would throw if it were dropped.
  EXPECT_EQ(info->stringTables.at("040904b0").at("Comments"), "");
  EXPECT_EQ(info->stringTables.at("041904e3").at("ProductName"), "Lens");

  ASSERT_EQ(info->translations.size(), 2u);
  using Pair = std::pair<uint16_t, uint16_t>;
  EXPECT_EQ(info->translations[0], Pair(0x0409, 0x04B0));
  EXPECT_EQ(info->translations[1], Pair(0x0419, 0x04E3));
}

TEST(VersionInfoTest, ToleratesCompilerVariantsOfTextLengths) {
  // Value lengths counted without the terminator, in bytes, or as zero
  // with the text present; all read up to the terminator or the block end.
  Bytes record = Record({}, {
                                Block("StringFileInfo", 1, 0, {},
                                      {
                                          Block("040904e4", 1, 0, {},
                                                {
                                                    Block("A", 1, 3, Utf16("abc")),
                                                    Block("B", 1, 8, Utf16("abc")),
                                                    Block("C", 1, 3, Utf16("abc", false)),
                                                }),
                                      }),
                            });
  std::string error;
  auto info = ParseVersionInfo(record.data(), record.size(), &error);
  ASSERT_TRUE(info) << error;
  // A record without the fixed part still parses, and its string tables stay readable.
  EXPECT_FALSE(info->fixed);
  const auto& table = info->stringTables.at("040904e4");
  EXPECT_EQ(table.at("A"), "abc");
  EXPECT_EQ(table.at("B"), "abc");
  // This text has no terminator, so reading must stop at the block end: 12 bytes of header, key
  // and padding plus 6 of text give 18.
  EXPECT_EQ(table.at("C"), "abc");
}

TEST(VersionInfoTest, FormatVersion) {
  // Each DWORD prints its high word first: 0x00010000 gives 1.0 and 0x00000001 gives 0.1.
  EXPECT_EQ(FormatVersion(0x00010000, 0x00000001), "1.0.0.1");
  EXPECT_EQ(FormatVersion(0xFFFFFFFF, 0x0000FFFF), "65535.65535.0.65535");
}

TEST(VersionInfoTest, MalformedRecordsFailWithAReason) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* error;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}, "truncated block header"});
  cases.push_back({"wrong root key", Block("VS_VERSION", 0, 52, Fixed()), "root key"});
  cases.push_back({"wrong fixed signature", Record(Fixed(0xFEEF04BE), {}), "wrong signature"});
  {
    Bytes fixed = Fixed();
    // Record takes the value length from the shortened bytes, so the lengths agree at 40 and only
    // the expected size of 52 is violated.
    fixed.resize(40);
    cases.push_back({"fixed part too short", Record(fixed, {}), "wrong size"});
  }
  {
    Bytes record = FullRecord();
    // The root still declares its old length, now two bytes more than the buffer holds.
    record.resize(record.size() - 2);
    cases.push_back({"record cut", record, "block length out of range"});
  }
  {
    Bytes record = FullRecord();
    // A length of 4 is less than the 6 bytes of the three header words, so it cannot even cover
    // the header.
    record[0] = 4;
    record[1] = 0;
    cases.push_back({"length below the header", record, "block length out of range"});
  }
  {
    // A child claiming more than its parent holds.
    Bytes child = Text("Key", "value");
    // Changes the low length byte from 28 to 240 before the parents are built, so their own
    // lengths stay right. The enclosing "t" block is only 40 bytes long.
    child[0] = 0xF0;
    cases.push_back({"child longer than its parent",
                     Record(Fixed(), {Block("StringFileInfo", 1, 0, {}, {Block("t", 1, 0, {}, {child})})}),
                     "block length out of range"});
  }
  {
    ByteBuilder b;
    // The 12 bytes are the three header words and three letters, with no zero before the block
    // ends.
    b.U16(12).U16(0).U16(0).U16('V').U16('S').U16('_');
    cases.push_back({"unterminated key", b.Get(), "truncated block key"});
  }
  cases.push_back(
      {"binary value past its block",
       Record(Fixed(), {Block("VarFileInfo", 1, 0, {}, {Block("Translation", 0, 64, Translations({0x409, 0x4E4}))})}),
       "runs past its block"});
  {
    Bytes deep = Text("leaf", "x");
    // Ten wrappers around the leaf, inside the root, make twelve levels. Every length is correct,
    // so only the depth limit can refuse the record.
    for (int i = 0; i < 10; ++i) deep = Block("n", 1, 0, {}, {deep});
    cases.push_back({"nested too deeply", Record(Fixed(), {deep}), "nested too deeply"});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes copy = c.bytes;
    std::string error;
    auto info = ParseVersionInfo(copy.empty() ? nullptr : copy.data(), copy.size(), &error);
    EXPECT_FALSE(info);
    // An error that does not contain the expected text fails too, so a case cannot pass by being
    // refused for another reason.
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace platform::res
