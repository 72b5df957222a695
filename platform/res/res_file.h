#pragma once
// Reader of compiled resource files (.res): a 32-byte empty entry, then one
// header + data per resource, each DWORD aligned. Entries point into the
// caller's buffer, which must outlive the ResFile.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/res/byte_span.h"

namespace platform::res {

// Predefined resource types (the numeric RT_* values).
struct ResType {
  static constexpr uint16_t kCursor = 1;
  static constexpr uint16_t kBitmap = 2;
  static constexpr uint16_t kIcon = 3;
  static constexpr uint16_t kMenu = 4;
  static constexpr uint16_t kDialog = 5;
  static constexpr uint16_t kString = 6;
  static constexpr uint16_t kGroupCursor = 12;
  static constexpr uint16_t kGroupIcon = 14;
  static constexpr uint16_t kVersion = 16;
  static constexpr uint16_t kManifest = 24;
};

// A resource type or name: an ordinal (0xFFFF prefix in the file) or a string
// (UTF-16 in the file, UTF-8 here; the compiler stores names upper-cased).
struct ResId {
  bool isOrdinal = true;
  uint16_t ordinal = 0;
  std::string name;

  static ResId Ordinal(uint16_t value) { return ResId{true, value, {}}; }
  static ResId Name(std::string text) { return ResId{false, 0, std::move(text)}; }
  bool operator==(const ResId& other) const {
    return isOrdinal == other.isOrdinal && (isOrdinal ? ordinal == other.ordinal : name == other.name);
  }
  bool operator!=(const ResId& other) const { return !(*this == other); }
};

struct ResEntry {
  ResId type;
  ResId name;
  uint16_t language = 0;  // LANGID, e.g. 1049 (0x0419)
  uint16_t memoryFlags = 0;
  uint32_t dataVersion = 0;
  uint32_t version = 0;
  uint32_t characteristics = 0;
  ByteSpan data;
};

class ResFile {
 public:
  // Fails (empty result, reason in *error) on anything malformed or truncated.
  static std::optional<ResFile> Parse(const uint8_t* data, size_t size, std::string* error = nullptr);

  const std::vector<ResEntry>& Entries() const { return m_entries; }

  // First entry of that type and name, in any language; null if none.
  const ResEntry* Find(const ResId& type, const ResId& name) const;
  const ResEntry* Find(uint16_t type, uint16_t id) const;
  // Exact match including the language; null if none.
  const ResEntry* Find(uint16_t type, uint16_t id, uint16_t language) const;

 private:
  std::vector<ResEntry> m_entries;
};

// The application manifest (type 24) with that id: its raw bytes, or nothing.
std::optional<ByteSpan> FindManifest(const ResFile& file, uint16_t id = 1);

}  // namespace platform::res
