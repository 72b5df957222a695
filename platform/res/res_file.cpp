/*
 * Splits a .res buffer into entries and looks them up by type, name and language. Parse checks the
 * leading empty entry, then calls ReadEntry repeatedly, each call giving the offset for the next.
 * One bad entry fails the whole parse. Resource data is not copied: spans and the pointers
 * returned by Find stay valid only as long as the buffer and the ResFile respectively.
 */
#include "platform/res/res_file.h"

#include "platform/res/byte_reader.h"

namespace platform::res {
namespace {

constexpr size_t kEntryPrefix = 8;        // DataSize, HeaderSize
constexpr size_t kHeaderTail = 16;        // DataVersion .. Characteristics
constexpr uint32_t kEmptyEntrySize = 32;  // the entry that marks a 32-bit .res

bool Fail(std::string* error, const std::string& reason) {
  if (error) *error = reason;
  return false;
}

// An empty string is refused as an id, while ordinal 0 is allowed because the leading entry uses
// it.
bool ReadId(ByteReader& header, ResId& id) {
  return header.ReadSzOrOrd(id.isOrdinal, id.ordinal, id.name) && (id.isOrdinal || !id.name.empty());
}

// Reads the entry at offset; sets next to where the following one starts.
bool ReadEntry(const uint8_t* data, size_t size, size_t offset, ResEntry& entry, size_t& next, std::string* error) {
  const std::string where = " at offset " + std::to_string(offset);
  ByteReader prefix(data + offset, size - offset);
  uint32_t dataSize = 0;
  uint32_t headerSize = 0;
  if (!prefix.ReadU32(dataSize) || !prefix.ReadU32(headerSize)) return Fail(error, "truncated resource header" + where);
  if (headerSize % 4 != 0) return Fail(error, "misaligned resource header size" + where);
  if (headerSize < kEntryPrefix + 4 + kHeaderTail || headerSize > size - offset)
    return Fail(error, "resource header size out of range" + where);
  // Subtracting is safe from wrapping because headerSize was just limited to size - offset; adding
  // the two sizes instead could overflow where size_t has 32 bits.
  if (dataSize > size - offset - headerSize) return Fail(error, "resource data runs past the end of the file" + where);

  // A second reader limited to the header keeps an unterminated name from running on into the
  // resource data.
  ByteReader header(data + offset, headerSize);
  header.Skip(kEntryPrefix);
  if (!ReadId(header, entry.type) || !ReadId(header, entry.name))
    return Fail(error, "bad resource type or name" + where);
  // The type and name vary in length, so the room for the fixed fields can be checked only now;
  // the five reads below rely on it.
  if (!header.AlignDword() || header.Remaining() < kHeaderTail)
    return Fail(error, "resource header too short for its fields" + where);
  header.ReadU32(entry.dataVersion);
  header.ReadU16(entry.memoryFlags);
  header.ReadU16(entry.language);
  header.ReadU32(entry.version);
  header.ReadU32(entry.characteristics);

  entry.data = ByteSpan{data + offset + headerSize, dataSize};
  size_t end = offset + headerSize + dataSize;
  // Rounds up to a multiple of 4: an end of 70 gives 72, and 72 stays 72.
  next = end + (4 - end % 4) % 4;
  if (next > size) next = size;  // the last entry may omit its padding
  return true;
}

}  // namespace

std::optional<ResFile> ResFile::Parse(const uint8_t* data, size_t size, std::string* error) {
  if (!data || size < kEmptyEntrySize) {
    Fail(error, "file too short for a resource file");
    return std::nullopt;
  }
  ResEntry first;
  size_t offset = 0;
  if (!ReadEntry(data, size, 0, first, offset, error)) return std::nullopt;
  if (first.data.size != 0 || offset != kEmptyEntrySize || !first.type.isOrdinal || first.type.ordinal != 0 ||
      !first.name.isOrdinal || first.name.ordinal != 0) {
    Fail(error, "missing the empty entry that starts a 32-bit resource file");
    return std::nullopt;
  }

  ResFile file;
  // The loop ends because an accepted header is at least 28 bytes long, so next always lies beyond
  // offset.
  while (offset < size) {
    ResEntry entry;
    size_t next = 0;
    if (!ReadEntry(data, size, offset, entry, next, error)) return std::nullopt;
    file.m_entries.push_back(std::move(entry));
    offset = next;
  }
  return file;
}

const ResEntry* ResFile::Find(const ResId& type, const ResId& name) const {
  for (const ResEntry& entry : m_entries)
    if (entry.type == type && entry.name == name) return &entry;
  return nullptr;
}

const ResEntry* ResFile::Find(uint16_t type, uint16_t id) const {
  return Find(ResId::Ordinal(type), ResId::Ordinal(id));
}

// Unlike the other overloads, this one does not settle for another language; the caller decides on
// a fallback, as DecodeIcon does.
const ResEntry* ResFile::Find(uint16_t type, uint16_t id, uint16_t language) const {
  for (const ResEntry& entry : m_entries)
    if (entry.type == ResId::Ordinal(type) && entry.name == ResId::Ordinal(id) && entry.language == language)
      return &entry;
  return nullptr;
}

std::optional<ByteSpan> FindManifest(const ResFile& file, uint16_t id) {
  const ResEntry* entry = file.Find(ResType::kManifest, id);
  if (!entry) return std::nullopt;
  return entry->data;
}

}  // namespace platform::res
