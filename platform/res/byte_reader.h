#pragma once
// Bounds-checked little-endian cursor over a byte range, used by every
// resource reader. A failed read leaves the cursor where it was.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/res/utf16.h"

namespace platform::res {

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : m_data(data), m_size(data ? size : 0) {}

  // A reader with the same origin and offset that ends at end (<= Size()),
  // so alignment stays relative to the same start.
  ByteReader EndingAt(size_t end) const {
    ByteReader cut(m_data, end < m_size ? end : m_size);
    cut.m_offset = m_offset < cut.m_size ? m_offset : cut.m_size;
    return cut;
  }

  size_t Offset() const { return m_offset; }
  size_t Size() const { return m_size; }
  size_t Remaining() const { return m_size - m_offset; }
  const uint8_t* Here() const { return m_data + m_offset; }

  bool Seek(size_t offset) {
    if (offset > m_size) return false;
    m_offset = offset;
    return true;
  }
  bool Skip(size_t count) { return count <= Remaining() && Seek(m_offset + count); }
  // Moves to the next multiple of 4 from the start of the range.
  bool AlignDword() { return Skip((4 - m_offset % 4) % 4); }

  bool ReadU8(uint8_t& value) {
    if (Remaining() < 1) return false;
    value = m_data[m_offset++];
    return true;
  }
  bool ReadU16(uint16_t& value) {
    if (Remaining() < 2) return false;
    value = static_cast<uint16_t>(m_data[m_offset] | (m_data[m_offset + 1] << 8));
    m_offset += 2;
    return true;
  }
  bool ReadI16(int16_t& value) {
    uint16_t raw = 0;
    if (!ReadU16(raw)) return false;
    value = static_cast<int16_t>(raw);
    return true;
  }
  bool ReadU32(uint32_t& value) {
    if (Remaining() < 4) return false;
    value = static_cast<uint32_t>(m_data[m_offset]) | (static_cast<uint32_t>(m_data[m_offset + 1]) << 8) |
            (static_cast<uint32_t>(m_data[m_offset + 2]) << 16) | (static_cast<uint32_t>(m_data[m_offset + 3]) << 24);
    m_offset += 4;
    return true;
  }
  bool ReadI32(int32_t& value) {
    uint32_t raw = 0;
    if (!ReadU32(raw)) return false;
    value = static_cast<int32_t>(raw);
    return true;
  }

  // A zero-terminated UTF-16LE string; fails if the terminator is missing.
  bool ReadSz(std::string& utf8) {
    for (size_t units = 0; 2 * units + 1 < Remaining(); ++units) {
      const uint8_t* p = m_data + m_offset + 2 * units;
      if (p[0] == 0 && p[1] == 0) {
        utf8 = Utf16LeToUtf8(m_data + m_offset, units);
        m_offset += 2 * (units + 1);
        return true;
      }
    }
    return false;
  }

  // 0x0000: absent; 0xFFFF then an ordinal; otherwise a string.
  bool ReadSzOrOrd(bool& isOrdinal, uint16_t& ordinal, std::string& text) {
    size_t start = m_offset;
    uint16_t first = 0;
    if (!ReadU16(first)) return false;
    isOrdinal = false;
    ordinal = 0;
    text.clear();
    if (first == 0x0000) return true;
    if (first == 0xFFFF) {
      isOrdinal = true;
      if (ReadU16(ordinal)) return true;
      m_offset = start;
      return false;
    }
    m_offset = start;
    return ReadSz(text);
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_offset = 0;
};

}  // namespace platform::res
