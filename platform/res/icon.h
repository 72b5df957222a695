#pragma once
// Reader of icon resources: the group directory (GRPICONDIR, type 14) and the
// images it names (type 3), which are DIBs: a BITMAPINFOHEADER whose height
// counts the XOR and the AND mask, an optional palette (1/4/8 bpp), the XOR
// pixels and the 1-bpp AND mask, rows bottom-up and DWORD aligned.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::res {

class ResFile;

// One image, top row first; each pixel 0xAARRGGBB, not premultiplied (the
// layout of QImage::Format_ARGB32). Pixels the AND mask hides have alpha 0.
struct IconImage {
  int width = 0;
  int height = 0;
  uint16_t bitCount = 0;  // bits per pixel of the source image
  std::vector<uint32_t> argb;

  // x, y must lie inside the image.
  uint32_t Pixel(int x, int y) const { return argb[static_cast<size_t>(y) * width + x]; }
};

struct GroupIconEntry {
  int width = 0;   // 0 in the file means 256
  int height = 0;  // likewise
  uint8_t colorCount = 0;
  uint16_t planes = 0;
  uint16_t bitCount = 0;
  uint32_t bytesInRes = 0;
  uint16_t id = 0;  // name of the type-3 resource holding the image
};

// Images are at most this wide and tall; anything larger is rejected.
constexpr int kMaxIconSide = 256;

std::optional<std::vector<GroupIconEntry>> ParseGroupIcon(const uint8_t* data, size_t size,
                                                          std::string* error = nullptr);

// One icon image (the data of a type-3 resource). PNG-compressed images are
// not supported and fail.
std::optional<IconImage> DecodeIconImage(const uint8_t* data, size_t size, std::string* error = nullptr);

// Loads icon group groupId from the file and decodes its best image: the one
// closest to desiredSize (0: the largest), then the deepest colour.
std::optional<IconImage> DecodeIcon(const ResFile& file, uint16_t groupId, int desiredSize = 0,
                                    std::string* error = nullptr);

}  // namespace platform::res
