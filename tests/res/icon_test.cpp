/*
 * Builds icon images and icon groups in memory and checks how they are decoded to ARGB pixels.
 * DibSpec describes one image and MakeDib turns it into bytes; Decode runs the decoder and records
 * a failure. The single-image tests cover each accepted depth, the mask and malformed input. The
 * group tests wrap such images in a .res file, so that DecodeIcon has to choose an entry and look
 * up its image.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/res/icon.h"
#include "platform/res/res_file.h"
#include "tests/res/byte_builder.h"

namespace platform::res {
namespace {

using res_test::ByteBuilder;

// Describes an image for MakeDib, with pixels and mask given as functions of the position. At 8
// bpp or less the palette must hold clrUsed colours, or all 2^bpp of them when clrUsed is 0.
// Values are written as given, so a test can also describe a broken header.
struct DibSpec {
  int width = 4;
  int height = 2;
  int bpp = 8;
  std::vector<uint32_t> palette;  // 0x00RRGGBB
  uint32_t clrUsed = 0;
  // Value stored for pixel (x, y), y counted from the top: a palette index,
  // or 0x00RRGGBB / 0xAARRGGBB for 24 / 32 bpp.
  std::function<uint32_t(int, int)> pixel = [](int, int) { return 0u; };
  std::function<bool(int, int)> masked = [](int, int) { return false; };
  // An icon's header height covers the colour rows and the mask rows together, hence the doubling.
  // Other values are for headers that contradict the rows.
  int32_t headerHeight = 0;  // 0: twice the height
  uint32_t compression = 0;
  uint32_t headerSize = 40;
};

// Writes the header, the palette, the colour rows and then the mask rows. Nothing is validated, so
// contradictory fields reach the decoder unchanged.
std::vector<uint8_t> MakeDib(const DibSpec& s) {
  ByteBuilder b;
  b.U32(s.headerSize).I32(s.width).I32(s.headerHeight ? s.headerHeight : 2 * s.height);
  b.U16(1).U16(static_cast<uint16_t>(s.bpp)).U32(s.compression).U32(0).I32(0).I32(0);
  b.U32(s.clrUsed).U32(0);
  // The 40 bytes above are written whatever headerSize says; a larger size is filled up with
  // zeros, a smaller one changes only the field.
  if (s.headerSize > 40) b.Fill(s.headerSize - 40, 0);
  // Palette entries are stored blue, green, red, zero: 0x112233 becomes 33 22 11 00.
  for (uint32_t c : s.palette) b.U8(c & 0xFF).U8((c >> 8) & 0xFF).U8((c >> 16) & 0xFF).U8(0);
  // Rows are padded to whole 32-bit units. Three pixels at 24 bpp need 9 bytes and take 12; nine
  // at 1 bpp need 2 and take 4. Widening to size_t first keeps a huge width from overflowing int.
  const size_t xorStride = (static_cast<size_t>(s.width) * s.bpp + 31) / 32 * 4;
  const size_t andStride = (static_cast<size_t>(s.width) + 31) / 32 * 4;
  // Rows are stored from the bottom up, while pixel and masked count y from the top.
  for (int y = s.height - 1; y >= 0; --y) {
    std::vector<uint8_t> row(xorStride, 0);
    for (int x = 0; x < s.width; ++x) {
      uint32_t v = s.pixel(x, y);
      if (s.bpp <= 8) {
        size_t bit = static_cast<size_t>(x) * s.bpp;
        // The leftmost pixel takes the highest bits. At 4 bpp pixel 0 is shifted left by 4 and
        // pixel 1 by 0, so both share the first byte.
        row[bit / 8] |= static_cast<uint8_t>(v << (8 - s.bpp - bit % 8));
      } else {
        // The low byte goes first, giving blue, green, red and, at 32 bpp, alpha.
        for (int k = 0; k < s.bpp / 8; ++k) row[x * (s.bpp / 8) + k] = (v >> (8 * k)) & 0xFF;
      }
    }
    b.Bytes(row);
  }
  for (int y = s.height - 1; y >= 0; --y) {
    std::vector<uint8_t> row(andStride, 0);
    // A set mask bit means transparent. Pixel 8 lands in the top bit of the second byte.
    for (int x = 0; x < s.width; ++x)
      if (s.masked(x, y)) row[x / 8] |= 0x80 >> (x % 8);
    b.Bytes(row);
  }
  return b.Get();
}

// Returns an empty image after recording the failure, as a function with a result cannot use
// ASSERT.
IconImage Decode(const std::vector<uint8_t>& dib) {
  std::string error;
  auto image = DecodeIconImage(dib.data(), dib.size(), &error);
  EXPECT_TRUE(image) << error;
  return image ? *image : IconImage{};
}

TEST(IconTest, Decodes1BppTopRowFirstWithMask) {
  DibSpec s;
  s.width = 9;  // past one byte per row
  s.height = 3;
  s.bpp = 1;
  s.palette = {0x000000, 0xFFFFFF};
  s.pixel = [](int x, int y) { return static_cast<uint32_t>((x + y) % 2); };
  // Hides only the top right pixel, whose bit lies in the second byte of its mask row. A mask read
  // upside down would hide (8, 2) instead.
  s.masked = [](int x, int y) { return x == 8 && y == 0; };
  IconImage img = Decode(MakeDib(s));
  ASSERT_EQ(img.width, 9);
  ASSERT_EQ(img.height, 3);
  EXPECT_EQ(img.bitCount, 1);
  EXPECT_EQ(img.Pixel(0, 0), 0xFF000000u);
  EXPECT_EQ(img.Pixel(1, 0), 0xFFFFFFFFu);
  EXPECT_EQ(img.Pixel(0, 1), 0xFFFFFFFFu);
  EXPECT_EQ(img.Pixel(7, 2), 0xFFFFFFFFu);
  EXPECT_EQ(img.Pixel(8, 0) >> 24, 0u);  // hidden by the mask
  EXPECT_EQ(img.Pixel(8, 1), 0xFFFFFFFFu);
}

TEST(IconTest, Decodes4BppOddWidth) {
  DibSpec s;
  s.width = 3;
  s.height = 2;
  s.bpp = 4;
  s.palette = std::vector<uint32_t>(16, 0);
  s.palette[5] = 0x112233;
  s.palette[10] = 0xA0B0C0;
  // Only the last pixel of the bottom row differs. It sits in the high half of the second byte, so
  // a swap of rows or half bytes would show.
  s.pixel = [](int x, int y) { return (x == 2 && y == 1) ? 10u : 5u; };
  IconImage img = Decode(MakeDib(s));
  EXPECT_EQ(img.Pixel(0, 0), 0xFF112233u);
  EXPECT_EQ(img.Pixel(1, 1), 0xFF112233u);
  EXPECT_EQ(img.Pixel(2, 1), 0xFFA0B0C0u);
}

TEST(IconTest, Decodes8BppWithShortPalette) {
  DibSpec s;
  s.width = 5;
  s.height = 4;
  s.bpp = 8;
  s.palette = {0x000000, 0xFF0000, 0x00FF00};
  // The palette is 12 bytes long instead of 1024, and the pixels start right after it.
  s.clrUsed = 3;
  s.pixel = [](int x, int) { return static_cast<uint32_t>(x % 3); };
  s.masked = [](int x, int y) { return x == 0 && y == 3; };
  IconImage img = Decode(MakeDib(s));
  EXPECT_EQ(img.Pixel(1, 0), 0xFFFF0000u);
  EXPECT_EQ(img.Pixel(2, 3), 0xFF00FF00u);
  EXPECT_EQ(img.Pixel(0, 0), 0xFF000000u);
  EXPECT_EQ(img.Pixel(0, 3), 0x00000000u);
}

TEST(IconTest, Decodes24Bpp) {
  DibSpec s;
  s.width = 3;
  s.height = 2;
  s.bpp = 24;
  // Each pixel has its own blue value: at (2, 1) the offset is 2 + 16 = 0x12, giving 0x102042.
  s.pixel = [](int x, int y) { return 0x102030u + static_cast<uint32_t>(x + 16 * y); };
  IconImage img = Decode(MakeDib(s));
  EXPECT_EQ(img.Pixel(0, 0), 0xFF102030u);
  EXPECT_EQ(img.Pixel(2, 1), 0xFF102042u);
}

TEST(IconTest, Decodes32BppAlphaOrFallsBackToMask) {
  DibSpec s;
  s.width = 2;
  s.height = 2;
  s.bpp = 32;
  s.pixel = [](int x, int) { return x == 0 ? 0x80FF0000u : 0x0000FF00u; };
  // One pixel with non-zero alpha is enough for the whole image to use its stored alpha. The
  // masked column keeps 0x80, and the unmasked one stays transparent.
  s.masked = [](int x, int) { return x == 0; };  // ignored: the image has alpha
  IconImage withAlpha = Decode(MakeDib(s));
  EXPECT_EQ(withAlpha.Pixel(0, 0), 0x80FF0000u);
  EXPECT_EQ(withAlpha.Pixel(1, 1), 0x0000FF00u);

  // Now no pixel has alpha, so the mask, still set for column 0, decides: masked pixels get alpha
  // 0 and the others 0xFF.
  s.pixel = [](int x, int) { return x == 0 ? 0x00FF0000u : 0x0000FF00u; };
  IconImage noAlpha = Decode(MakeDib(s));
  EXPECT_EQ(noAlpha.Pixel(0, 0), 0x00FF0000u);
  EXPECT_EQ(noAlpha.Pixel(1, 0), 0xFF00FF00u);
}

TEST(IconTest, LargerInfoHeaderMovesThePalette) {
  DibSpec s;
  // Puts 68 zero bytes between the first 40 and the palette. A decoder that assumed 40 would find
  // black for both colours.
  s.headerSize = 108;  // BITMAPV4HEADER
  s.bpp = 1;
  s.width = 2;
  s.height = 1;
  s.palette = {0x123456, 0x654321};
  s.pixel = [](int x, int) { return static_cast<uint32_t>(x); };
  IconImage img = Decode(MakeDib(s));
  EXPECT_EQ(img.Pixel(0, 0), 0xFF123456u);
  EXPECT_EQ(img.Pixel(1, 0), 0xFF654321u);
}

TEST(IconTest, MalformedImagesFailWithAReason) {
  // The unchanged image is valid and 1080 bytes long: 40 of header, 1024 of palette, 8 of colour
  // rows and 8 of mask.
  DibSpec good;
  good.palette = std::vector<uint32_t>(256, 0x808080);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* error;
  };
  std::vector<Case> cases;
  // Applies one change to a fresh copy of the valid image, so the cases do not affect each other
  // and the expected reason can come from that change alone.
  auto with = [&](const char* name, std::function<void(DibSpec&)> change, const char* error) {
    DibSpec s = good;
    change(s);
    cases.push_back({name, MakeDib(s), error});
  };
  cases.push_back({"empty", {}, "truncated header"});
  {
    auto bytes = MakeDib(good);
    bytes.resize(39);
    cases.push_back({"header cut", bytes, "truncated header"});
  }
  // These 12 bytes are also too short for a header, so the signature has to be recognised before
  // the length is checked.
  cases.push_back({"PNG image", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0}, "PNG"});
  with(
      "core header size", [](DibSpec& s) { s.headerSize = 12; }, "bad header size");
  {
    auto bytes = MakeDib(good);
    bytes[0] = 0x00;
    bytes[1] = 0x10;  // 4096-byte header in a smaller image
    cases.push_back({"header larger than the image", bytes, "bad header size"});
  }
  with(
      "zero width", [](DibSpec& s) { s.width = 0; }, "dimensions");
  with(
      "width 257",
      [](DibSpec& s) {
        // One more than 256, the largest side a group entry can express.
        s.width = 257;
        s.height = 1;
      },
      "dimensions");
  with(
      "absurd width",
      [](DibSpec& s) {
        // With a height of 0 no rows are built, so the test itself allocates nothing for this
        // width; the header still claims one colour row and one mask row.
        s.width = 0x7FFFFFFF;
        s.height = 0;
        s.headerHeight = 2;
      },
      "dimensions");
  with(
      "absurd height",
      [](DibSpec& s) {
        s.height = 0;
        s.headerHeight = 0x40000000;
      },
      "dimensions");
  with(
      "negative height",
      [](DibSpec& s) {
        s.height = 0;
        s.headerHeight = -4;
      },
      "dimensions");
  // Three rows cannot be divided evenly between colours and mask.
  with(
      "odd height", [](DibSpec& s) { s.headerHeight = 3; }, "dimensions");
  with(
      "16 bpp",
      [](DibSpec& s) {
        s.bpp = 16;
        s.palette.clear();
      },
      "bit count 16");
  with(
      "compressed", [](DibSpec& s) { s.compression = 1; }, "compressed");
  with(
      "palette larger than the depth allows",
      [](DibSpec& s) {
        s.bpp = 1;
        // One bit per pixel can address two colours only.
        s.clrUsed = 3;
        s.palette.resize(3);
      },
      "palette too large");
  with(
      "palette index out of range",
      [](DibSpec& s) {
        s.clrUsed = 2;
        s.palette.resize(2);
        s.pixel = [](int, int) { return 7u; };
      },
      "palette index");
  {
    auto bytes = MakeDib(good);
    // The dropped byte is mere padding, since 4 pixels use one byte of their 4-byte mask row. Rows
    // must be present in full all the same.
    bytes.pop_back();
    cases.push_back({"mask cut by one byte", bytes, "past the end"});
  }
  {
    auto bytes = MakeDib(good);
    // Leaves out the last of the 256 palette colours along with all the rows.
    bytes.resize(40 + 1024 - 4);
    cases.push_back({"palette cut", bytes, "past the end"});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> copy = c.bytes;
    std::string error;
    auto image = DecodeIconImage(copy.empty() ? nullptr : copy.data(), copy.size(), &error);
    EXPECT_FALSE(image);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

// A .res image with icon groups for DecodeIcon.
class IconGroupTest : public ::testing::Test {
 protected:
  // Appends one resource: a 32-byte header, the data and padding up to the next DWORD. The size
  // field leaves out the padding, and the builder must hold the file from its start for the
  // alignment to be right.
  static void Entry(ByteBuilder& b, uint16_t type, uint16_t id, const std::vector<uint8_t>& data) {
    b.U32(static_cast<uint32_t>(data.size())).U32(32).Ordinal(type).Ordinal(id);
    b.U32(0).U16(0x1010).U16(0x0419).U32(0).U32(0).Bytes(data).AlignDword();
  }
  // Writes a 6-byte directory header and 14 bytes for each image. The stored image size is a fixed
  // 100 that does not match the real images, so decoding them must not depend on it.
  static std::vector<uint8_t> Group(const std::vector<std::vector<int>>& images) {
    ByteBuilder g;
    g.U16(0).U16(1).U16(static_cast<uint16_t>(images.size()));
    for (const auto& i : images)  // width, height, bpp, id
      g.U8(static_cast<uint8_t>(i[0]))
          .U8(static_cast<uint8_t>(i[1]))
          .U8(0)
          .U8(0)
          .U16(1)
          .U16(static_cast<uint16_t>(i[2]))
          .U32(100)
          .U16(static_cast<uint16_t>(i[3]));
    return g.Get();
  }
  // Fills a square image with one colour, whose low byte tells the tests which image was chosen.
  // The images are all 32 bpp, so the choice by depth can rest only on the directory.
  static std::vector<uint8_t> Image(int side, uint32_t color) {
    DibSpec s;
    s.width = s.height = side;
    s.bpp = 32;
    s.pixel = [color](int, int) { return color; };
    return MakeDib(s);
  }

  void SetUp() override {
    ByteBuilder b;
    // A 32-bit .res file begins with an empty entry of type 0 and name 0, a bare header without
    // data.
    b.U32(0).U32(32).Ordinal(0).Ordinal(0).U32(0).U16(0).U16(0).U32(0).U32(0);
    Entry(b, ResType::kIcon, 1, Image(16, 0xFF000001));
    Entry(b, ResType::kIcon, 2, Image(32, 0xFF000002));
    Entry(b, ResType::kIcon, 3, Image(32, 0xFF000003));
    Entry(b, ResType::kIcon, 4, Image(48, 0xFF000004));
    Entry(b, ResType::kGroupIcon, 128, Group({{16, 16, 8, 1}, {32, 32, 4, 2}, {32, 32, 8, 3}, {48, 48, 32, 4}}));
    Entry(b, ResType::kGroupIcon, 129, Group({{32, 32, 8, 9}}));  // image 9 is missing
    Entry(b, ResType::kGroupIcon, 130, {0, 0, 2, 0, 0, 0});       // a cursor group
    // The parsed entries point into these bytes, so they are kept in the fixture for as long as
    // m_file is used.
    m_bytes = b.Get();
    std::string error;
    auto file = ResFile::Parse(m_bytes.data(), m_bytes.size(), &error);
    ASSERT_TRUE(file) << error;
    m_file = *file;
  }

  std::vector<uint8_t> m_bytes;
  ResFile m_file;
};

// Entries 2 and 3 tie at 32 pixels, and the depth in the directory settles it. Without a preferred
// size the largest image wins.
TEST_F(IconGroupTest, PicksClosestSizeThenDeepestColour) {
  auto icon32 = DecodeIcon(m_file, 128, 32);
  ASSERT_TRUE(icon32);
  EXPECT_EQ(icon32->width, 32);
  EXPECT_EQ(icon32->Pixel(0, 0), 0xFF000003u);  // 8 bpp beats 4 bpp

  auto icon16 = DecodeIcon(m_file, 128, 16);
  ASSERT_TRUE(icon16);
  EXPECT_EQ(icon16->Pixel(0, 0), 0xFF000001u);

  auto largest = DecodeIcon(m_file, 128);
  ASSERT_TRUE(largest);
  EXPECT_EQ(largest->width, 48);
  EXPECT_EQ(largest->Pixel(0, 0), 0xFF000004u);
}

// The three lookups fail at different stages: no such group, a group whose image is absent, and
// data that is not an icon directory.
TEST_F(IconGroupTest, MissingPartsFailWithAReason) {
  std::string error;
  EXPECT_FALSE(DecodeIcon(m_file, 127, 32, &error));
  EXPECT_NE(error.find("icon group 127 not found"), std::string::npos) << error;
  EXPECT_FALSE(DecodeIcon(m_file, 129, 32, &error));
  EXPECT_NE(error.find("icon image 9 not found"), std::string::npos) << error;
  EXPECT_FALSE(DecodeIcon(m_file, 130, 32, &error));
  EXPECT_NE(error.find("not an icon directory"), std::string::npos) << error;
}

TEST(IconGroupParseTest, ReadsEntriesAndTheSize256) {
  ByteBuilder g;
  g.U16(0).U16(1).U16(2);
  // A side of 256 does not fit in a byte and is stored as 0.
  g.U8(0).U8(0).U8(0).U8(0).U16(1).U16(32).U32(1234).U16(7);
  g.U8(41).U8(22).U8(0).U8(0).U16(1).U16(8).U32(2096).U16(8);
  auto entries = ParseGroupIcon(g.Get().data(), g.Size());
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].width, 256);
  EXPECT_EQ((*entries)[0].height, 256);
  EXPECT_EQ((*entries)[0].bytesInRes, 1234u);
  EXPECT_EQ((*entries)[0].id, 7);
  EXPECT_EQ((*entries)[1].width, 41);
  EXPECT_EQ((*entries)[1].height, 22);
  EXPECT_EQ((*entries)[1].bitCount, 8);
}

TEST(IconGroupParseTest, MalformedGroupsFail) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* error;
  };
  // The cut entry has 13 of its 14 bytes, lacking only the high byte of the id. In the last case
  // the count asks for 65535 * 14 + 6 = 917496 bytes while 20 are there, so the count must be
  // checked against the size before it is used.
  const std::vector<Case> cases = {
      {"empty", {}, "truncated header"},
      {"header cut", {0, 0, 1, 0}, "truncated header"},
      {"reserved word set", {1, 0, 1, 0, 1, 0}, "not an icon directory"},
      {"cursor group", {0, 0, 2, 0, 1, 0}, "not an icon directory"},
      {"no images", {0, 0, 1, 0, 0, 0}, "no images"},
      {"entry cut", {0, 0, 1, 0, 1, 0, 32, 32, 0, 0, 1, 0, 8, 0, 0, 0, 0, 0, 1}, "past the end"},
      {"count larger than the entries",
       [] {
         ByteBuilder g;
         g.U16(0).U16(1).U16(0xFFFF).U8(32).U8(32).U8(0).U8(0).U16(1).U16(8).U32(1).U16(1);
         return g.Get();
       }(),
       "past the end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> copy = c.bytes;
    std::string error;
    EXPECT_FALSE(ParseGroupIcon(copy.empty() ? nullptr : copy.data(), copy.size(), &error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace platform::res
