/*
 * Checks that a .res file built byte by byte parses into the expected entries and that damaged
 * files are refused with a matching message. AppendEntry writes single entries, and EmptyFile
 * starts a file with the empty entry the parser insists on. ValidFile adds one dialog, and
 * MalformedCases derives most of its broken inputs from those bytes by cutting, patching or
 * extending them. The last test runs each broken input through ResFile::Parse and compares the
 * error text by substring.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/res/res_file.h"
#include "tests/res/byte_builder.h"

namespace platform::res {
namespace {

using res_test::ByteBuilder;

void WriteId(ByteBuilder& b, const ResId& id) {
  if (id.isOrdinal)
    b.Ordinal(id.ordinal);
  else
    b.Sz(id.name);
}

// One .res entry: header (with its size computed), data, padding.
void AppendEntry(ByteBuilder& b, const ResId& type, const ResId& name, uint16_t language,
                 const std::vector<uint8_t>& data, bool pad = true) {
  // The header is built apart because its size must be written before it. Aligning it on its own
  // still matches file alignment, as it starts 8 bytes into an entry that itself begins on a DWORD
  // boundary.
  ByteBuilder header;
  WriteId(header, type);
  WriteId(header, name);
  header.AlignDword();
  header.U32(0).U16(0x1030).U16(language).U32(0).U32(0);
  // The added 8 covers the two size fields themselves. With two ordinals of 4 bytes each and 16
  // bytes of fixed fields, the header size is 8 + 8 + 16 = 32.
  b.U32(static_cast<uint32_t>(data.size())).U32(static_cast<uint32_t>(8 + header.Size()));
  b.Bytes(header.Get()).Bytes(data);
  if (pad) b.AlignDword();
}

ByteBuilder EmptyFile() {
  ByteBuilder b;
  AppendEntry(b, ResId::Ordinal(0), ResId::Ordinal(0), 0, {});
  return b;
}

TEST(ResFileTest, ReadsOrdinalAndNamedEntries) {
  ByteBuilder b = EmptyFile();
  AppendEntry(b, ResId::Ordinal(ResType::kDialog), ResId::Ordinal(102), 0x0419, {1, 2, 3});
  AppendEntry(b, ResId::Name("PNG"), ResId::Name("LOGO"), 0x0409, {4, 5, 6, 7, 8});
  // The last entry ends right after its 2 data bytes, so missing padding at the end of the file
  // must be accepted.
  AppendEntry(b, ResId::Ordinal(ResType::kManifest), ResId::Ordinal(1), 0x0409, {'<', '>'},
              /*pad=*/false);

  std::string error;
  auto file = ResFile::Parse(b.Get().data(), b.Size(), &error);
  ASSERT_TRUE(file) << error;
  ASSERT_EQ(file->Entries().size(), 3u);

  // The leading empty entry is not listed, so index 0 is the dialog.
  const ResEntry& dialog = file->Entries()[0];
  EXPECT_EQ(dialog.type, ResId::Ordinal(5));
  EXPECT_EQ(dialog.name, ResId::Ordinal(102));
  EXPECT_EQ(dialog.language, 0x0419);
  EXPECT_EQ(dialog.memoryFlags, 0x1030);
  EXPECT_EQ(std::vector<uint8_t>(dialog.data.begin(), dialog.data.end()), (std::vector<uint8_t>{1, 2, 3}));

  const ResEntry& named = file->Entries()[1];
  EXPECT_FALSE(named.type.isOrdinal);
  EXPECT_EQ(named.type.name, "PNG");
  EXPECT_EQ(named.name.name, "LOGO");
  EXPECT_EQ(named.data.size, 5u);
  EXPECT_EQ(named.data.data[0], 4);

  EXPECT_EQ(file->Find(ResType::kDialog, 102), &file->Entries()[0]);
  EXPECT_EQ(file->Find(ResType::kDialog, 102, 0x0419), &file->Entries()[0]);
  // Without a language the lookup above matched; a language that differs from the entry's 0x0419
  // must give null.
  EXPECT_EQ(file->Find(ResType::kDialog, 102, 0x0409), nullptr);
  EXPECT_EQ(file->Find(ResType::kDialog, 103), nullptr);
  EXPECT_EQ(file->Find(ResId::Name("PNG"), ResId::Name("LOGO")), &file->Entries()[1]);
  EXPECT_EQ(file->Find(ResId::Name("PNG"), ResId::Ordinal(1)), nullptr);

  auto manifest = FindManifest(*file);
  ASSERT_TRUE(manifest);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(manifest->data), manifest->size), "<>");
  EXPECT_FALSE(FindManifest(*file, 2));
}

TEST(ResFileTest, FileWithOnlyTheEmptyEntryHasNoEntries) {
  ByteBuilder b = EmptyFile();
  auto file = ResFile::Parse(b.Get().data(), b.Size());
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->Entries().empty());
  EXPECT_FALSE(FindManifest(*file));
}

struct MalformedCase {
  const char* name;
  std::vector<uint8_t> bytes;
  const char* error;  // expected part of the message
};

std::vector<uint8_t> ValidFile() {
  ByteBuilder b = EmptyFile();
  AppendEntry(b, ResId::Ordinal(5), ResId::Ordinal(102), 0x0419, {1, 2, 3, 4});
  return b.Get();
}

// Offsets into ValidFile(): the second entry starts at 32.
constexpr size_t kSecond = 32;

// Takes the bytes by value, so the caller's copy stays intact, and overwrites four of them in
// little-endian order. The offset must leave at least four bytes.
std::vector<uint8_t> Patched(std::vector<uint8_t> bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  return bytes;
}

std::vector<MalformedCase> MalformedCases() {
  std::vector<uint8_t> valid = ValidFile();
  std::vector<MalformedCase> cases;
  cases.push_back({"empty input", {}, "too short"});
  cases.push_back({"truncated empty entry", std::vector<uint8_t>(valid.begin(), valid.begin() + 31), "too short"});
  // Only 20 bytes remain of a header that declares 32.
  cases.push_back({"truncated second header", std::vector<uint8_t>(valid.begin(), valid.begin() + kSecond + 20),
                   "header size out of range"});
  // Four bytes cannot hold the two size fields an entry starts with.
  cases.push_back({"four stray bytes after the last entry",
                   [&] {
                     auto v = valid;
                     v.insert(v.end(), {1, 0, 0, 0});
                     return v;
                   }(),
                   "truncated resource header"});
  cases.push_back({"data cut short", std::vector<uint8_t>(valid.begin(), valid.end() - 1), "runs past the end"});
  cases.push_back({"header size not a multiple of four", Patched(valid, kSecond + 4, 33), "misaligned"});
  cases.push_back({"header size past the end", Patched(valid, kSecond + 4, 0x1000), "header size out of range"});
  // 24 is a multiple of four and lies inside the file, but two ordinals and the fixed fields need
  // 32.
  cases.push_back(
      {"header size too small for its fields", Patched(valid, kSecond + 4, 24), "header size out of range"});
  // The data starts at 64, and 64 + 0xFFFFFFF0 wraps to 48 in 32 bits, which would look in range.
  // The bounds check must not rely on such a sum.
  cases.push_back({"data size past the end", Patched(valid, kSecond, 0xFFFFFFF0u), "runs past the end"});
  cases.push_back(
      {"first entry is not the empty one", std::vector<uint8_t>(valid.begin() + kSecond, valid.end()), "empty entry"});
  {
    // A type name whose terminator is missing inside the header.
    ByteBuilder b = EmptyFile();
    // Twelve characters take 24 bytes and fill the 32-byte header exactly, leaving no zero within
    // it.
    b.U32(0)
        .U32(32)
        .U16('A')
        .U16('B')
        .U16('C')
        .U16('D')
        .U16('E')
        .U16('F')
        .U16('G')
        .U16('H')
        .U16('I')
        .U16('J')
        .U16('K')
        .U16('L');
    cases.push_back({"unterminated type name", b.Get(), "bad resource type or name"});
  }
  {
    // Header size that covers the names but not the fields after them.
    ByteBuilder b = EmptyFile();
    // The sizes take 8 bytes, the type name 16 and the ordinal 4, so 4 bytes are left where the
    // fields need 16.
    b.U32(0).U32(32).Sz("ABCDEFG").Ordinal(1).Fill(4, 0);
    cases.push_back({"names leave no room for the fields", b.Get(), "too short for its fields"});
  }
  return cases;
}

TEST(ResFileTest, MalformedFilesFailWithAReason) {
  for (const MalformedCase& c : MalformedCases()) {
    SCOPED_TRACE(c.name);
    std::string error;
    // Exact-size heap copy so any overread shows under ASan.
    std::vector<uint8_t> copy = c.bytes;
    // Empty input is passed as a null pointer with size zero, whatever data() returns for an empty
    // vector.
    auto file = ResFile::Parse(copy.empty() ? nullptr : copy.data(), copy.size(), &error);
    EXPECT_FALSE(file);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace platform::res
