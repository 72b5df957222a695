/*
 * Turns icon resources into ARGB pixels. DecodeIcon finds the group in a ResFile, lets
 * ParseGroupIcon read its directory, picks one entry by size and colour depth, and hands the bytes
 * of the image that entry names to DecodeIconImage. Sizes and offsets are checked before the pixel
 * loops, which then index the raw buffer directly. A failure comes back as an empty optional, with
 * the reason in *error when the caller passed a string.
 */
#include "platform/res/icon.h"

#include <algorithm>
#include <cstdlib>

#include "platform/res/byte_reader.h"
#include "platform/res/res_file.h"

namespace platform::res {
namespace {

constexpr uint16_t kGroupTypeIcon = 1;
// Four single bytes, two 16-bit fields, a 32-bit size and a 16-bit id: 4 + 4 + 4 + 2 = 14.
constexpr size_t kGroupEntrySize = 14;
constexpr uint32_t kInfoHeaderSize = 40;  // BITMAPINFOHEADER
constexpr uint32_t kCompressionRgb = 0;   // BI_RGB

template <typename T>
std::optional<T> Failure(std::string* error, const std::string& reason) {
  if (error) *error = reason;
  return std::nullopt;
}

struct InfoHeader {
  uint32_t size = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint16_t planes = 0;
  uint16_t bitCount = 0;
  uint32_t compression = 0;
  uint32_t sizeImage = 0;
  int32_t xPelsPerMeter = 0;
  int32_t yPelsPerMeter = 0;
  uint32_t clrUsed = 0;
  uint32_t clrImportant = 0;
};

bool ReadInfoHeader(ByteReader& in, InfoHeader& h) {
  return in.ReadU32(h.size) && in.ReadI32(h.width) && in.ReadI32(h.height) && in.ReadU16(h.planes) &&
         in.ReadU16(h.bitCount) && in.ReadU32(h.compression) && in.ReadU32(h.sizeImage) &&
         in.ReadI32(h.xPelsPerMeter) && in.ReadI32(h.yPelsPerMeter) && in.ReadU32(h.clrUsed) &&
         in.ReadU32(h.clrImportant);
}

uint32_t Bgr(const uint8_t* p) {
  return (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
}

}  // namespace

std::optional<std::vector<GroupIconEntry>> ParseGroupIcon(const uint8_t* data, size_t size, std::string* error) {
  using Result = std::vector<GroupIconEntry>;
  ByteReader in(data, size);
  uint16_t reserved = 0, type = 0, count = 0;
  if (!in.ReadU16(reserved) || !in.ReadU16(type) || !in.ReadU16(count))
    return Failure<Result>(error, "icon group: truncated header");
  if (reserved != 0 || type != kGroupTypeIcon) return Failure<Result>(error, "icon group: not an icon directory");
  if (count == 0) return Failure<Result>(error, "icon group: no images");
  // Dividing what is left by the entry size proves that count entries fit, so the reads in the
  // loop need no checks of their own. Two images need 28 bytes after the 6-byte header.
  if (in.Remaining() / kGroupEntrySize < count) return Failure<Result>(error, "icon group: entries run past the end");

  Result entries;
  for (uint16_t i = 0; i < count; ++i) {
    GroupIconEntry e;
    uint8_t width = 0, height = 0, reservedByte = 0;
    in.ReadU8(width);
    in.ReadU8(height);
    in.ReadU8(e.colorCount);
    in.ReadU8(reservedByte);
    in.ReadU16(e.planes);
    in.ReadU16(e.bitCount);
    in.ReadU32(e.bytesInRes);
    in.ReadU16(e.id);
    e.width = width ? width : 256;
    e.height = height ? height : 256;
    entries.push_back(e);
  }
  return entries;
}

std::optional<IconImage> DecodeIconImage(const uint8_t* data, size_t size, std::string* error) {
  static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // Tested before the header is read, because the signature would otherwise be taken for a header
  // size and reported as a misleading error.
  if (data && size >= 8 && std::equal(kPngSignature, kPngSignature + 8, data))
    return Failure<IconImage>(error, "icon image: PNG images are not supported");

  ByteReader in(data, size);
  InfoHeader h;
  if (!ReadInfoHeader(in, h)) return Failure<IconImage>(error, "icon image: truncated header");
  // Headers longer than 40 bytes are accepted; their extra fields are skipped because the palette
  // is located by h.size.
  if (h.size < kInfoHeaderSize || h.size > size) return Failure<IconImage>(error, "icon image: bad header size");
  // The height counts the colour image and the AND mask.
  if (h.width <= 0 || h.width > kMaxIconSide || h.height <= 0 || h.height % 2 != 0 || h.height / 2 > kMaxIconSide)
    return Failure<IconImage>(error, "icon image: dimensions out of range");
  const int bpp = h.bitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)
    return Failure<IconImage>(error, "icon image: unsupported bit count " + std::to_string(bpp));
  if (h.compression != kCompressionRgb)
    return Failure<IconImage>(error, "icon image: compressed images are not supported");

  const size_t width = static_cast<size_t>(h.width);
  // A 32 x 32 icon stores a height of 64, which gives 32 rows here. The checks above keep this at
  // 1 or more, so the division by height below is defined.
  const size_t height = static_cast<size_t>(h.height / 2);
  // Up to 8 bpp, a count of 0 means a full palette, such as 16 colours at 4 bpp. At 24 and 32 bpp
  // the palette is not used for colours, but its size still shifts the start of the pixels.
  size_t colors = h.clrUsed;
  if (bpp <= 8) {
    const size_t maxColors = size_t{1} << bpp;
    if (colors == 0) colors = maxColors;
    if (colors > maxColors) return Failure<IconImage>(error, "icon image: palette too large");
  } else if (colors > 256) {
    return Failure<IconImage>(error, "icon image: palette too large");
  }

  const size_t paletteOffset = h.size;
  const size_t pixelOffset = paletteOffset + colors * 4;
  // Rows are padded to whole 32-bit words. At width 20 and 4 bpp, 80 bits take 12 bytes, and the
  // mask's 20 bits take 4.
  const size_t xorStride = (width * bpp + 31) / 32 * 4;
  const size_t andStride = (width + 31) / 32 * 4;
  if (pixelOffset > size || (size - pixelOffset) / height < xorStride + andStride)
    return Failure<IconImage>(error, "icon image: pixels run past the end");

  const uint8_t* palette = data + paletteOffset;
  const uint8_t* xorBits = data + pixelOffset;
  // The mask follows the last colour row directly; the size check above covered both strides for
  // the full height.
  const uint8_t* andBits = xorBits + xorStride * height;

  IconImage image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.bitCount = static_cast<uint16_t>(bpp);
  image.argb.assign(width * height, 0);

  bool anyAlpha = false;
  for (size_t row = 0; row < height; ++row) {  // rows are stored bottom-up
    const uint8_t* src = xorBits + row * xorStride;
    const uint8_t* mask = andBits + row * andStride;
    // Flips the image: with 32 rows, stored row 0 lands in output row 31.
    uint32_t* dst = image.argb.data() + (height - 1 - row) * width;
    for (size_t x = 0; x < width; ++x) {
      uint32_t rgb = 0;
      uint32_t alpha = 0xFF;
      if (bpp <= 8) {
        size_t bit = x * bpp;
        // The leftmost pixel sits in the highest bits of a byte. At 4 bpp, x = 2 gives bit 8, so
        // byte 1 is shifted by 4 for its high nibble; x = 3 gives bit 12 and a shift of 0 for the
        // low one.
        unsigned index = (src[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
        // A palette may hold fewer colours than the bit depth can address, so an index can pass
        // its end and would then read pixel bytes as a colour.
        if (index >= colors) return Failure<IconImage>(error, "icon image: palette index out of range");
        rgb = Bgr(palette + static_cast<size_t>(index) * 4);
      } else if (bpp == 24) {
        rgb = Bgr(src + x * 3);
      } else {
        rgb = Bgr(src + x * 4);
        alpha = src[x * 4 + 3];
        anyAlpha = anyAlpha || alpha != 0;
      }
      bool masked = (mask[x / 8] >> (7 - x % 8)) & 1;
      // The mask clears only alpha; the colour bits stay in the pixel. At 32 bpp the decision
      // waits until the whole image has been seen.
      if (bpp != 32 && masked) alpha = 0;
      dst[x] = (alpha << 24) | rgb;
    }
  }
  // A 32-bpp image whose alpha channel is all zero relies on the AND mask.
  if (bpp == 32 && !anyAlpha) {
    // This needs a second pass, since a single non-zero alpha anywhere in the image means the
    // stored alpha is kept and the mask ignored.
    for (size_t row = 0; row < height; ++row) {
      const uint8_t* mask = andBits + row * andStride;
      uint32_t* dst = image.argb.data() + (height - 1 - row) * width;
      for (size_t x = 0; x < width; ++x) {
        bool masked = (mask[x / 8] >> (7 - x % 8)) & 1;
        dst[x] = (masked ? 0u : 0xFF000000u) | (dst[x] & 0x00FFFFFFu);
      }
    }
  }
  return image;
}

std::optional<IconImage> DecodeIcon(const ResFile& file, uint16_t groupId, int desiredSize, std::string* error) {
  const ResEntry* group = file.Find(ResType::kGroupIcon, groupId);
  if (!group) return Failure<IconImage>(error, "icon group " + std::to_string(groupId) + " not found");
  auto entries = ParseGroupIcon(group->data.data, group->data.size, error);
  if (!entries) return std::nullopt;

  const GroupIconEntry* best = nullptr;
  // Smaller is better. With no desired size the negated area makes the largest image win: 48 x 48
  // scores -2304 against -1024 for 32 x 32. Otherwise the longer side is compared, so for a
  // desired 40 both score 8 and the bit count decides.
  auto distance = [desiredSize](const GroupIconEntry& e) {
    int side = e.width > e.height ? e.width : e.height;
    return desiredSize > 0 ? std::abs(side - desiredSize) : -(e.width * e.height);
  };
  for (const GroupIconEntry& e : *entries) {
    // On a full tie the earlier entry stays. The bit count compared is the directory's, not the
    // one in the image header.
    if (!best || distance(e) < distance(*best) || (distance(e) == distance(*best) && e.bitCount > best->bitCount))
      best = &e;
  }
  if (!best) return Failure<IconImage>(error, "icon group holds no images");
  // The same image id can exist in several languages, so the group's own language is tried first
  // and the first match in any language second.
  const ResEntry* image = file.Find(ResType::kIcon, best->id, group->language);
  if (!image) image = file.Find(ResType::kIcon, best->id);
  if (!image) return Failure<IconImage>(error, "icon image " + std::to_string(best->id) + " not found");
  return DecodeIconImage(image->data.data, image->data.size, error);
}

}  // namespace platform::res
