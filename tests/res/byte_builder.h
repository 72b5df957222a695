/*
 * Each writer appends to one byte vector and returns the builder, so calls chain in the order of
 * the binary layout. Wider values are split down to single bytes, low half first: U16(0x1234)
 * stores 34 12.
 */
#pragma once
// Builds little-endian binary inputs for the resource readers' tests.

#include <cstdint>
#include <string>
#include <vector>

namespace res_test {

class ByteBuilder {
 public:
  ByteBuilder& U8(uint8_t v) {
    m_bytes.push_back(v);
    return *this;
  }
  ByteBuilder& U16(uint16_t v) { return U8(v & 0xFF).U8(v >> 8); }
  ByteBuilder& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  // The cast keeps the two's complement bits, so -5 is stored as FB FF.
  ByteBuilder& I16(int16_t v) { return U16(static_cast<uint16_t>(v)); }
  ByteBuilder& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
  // ASCII text as zero-terminated UTF-16LE.
  ByteBuilder& Sz(const std::string& text) {
    // Without the cast a char above 0x7F could sign-extend, turning 0xE9 into 0xFFE9.
    for (char c : text) U16(static_cast<uint8_t>(c));
    return U16(0);
  }
  ByteBuilder& Ordinal(uint16_t v) { return U16(0xFFFF).U16(v); }
  ByteBuilder& Bytes(const std::vector<uint8_t>& bytes) {
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
  }
  ByteBuilder& Fill(size_t count, uint8_t v) {
    m_bytes.insert(m_bytes.end(), count, v);
    return *this;
  }
  // Padding counts from the builder's first byte, so the builder must hold the whole template or
  // file: 107 bytes get one zero, 108 get none.
  ByteBuilder& AlignDword() {
    while (m_bytes.size() % 4) m_bytes.push_back(0);
    return *this;
  }
  // Overwrites a 16-bit value written earlier (block lengths known later).
  ByteBuilder& PatchU16(size_t offset, uint16_t v) {
    // Both bytes must have been written already; the offset is not checked.
    m_bytes[offset] = v & 0xFF;
    m_bytes[offset + 1] = v >> 8;
    return *this;
  }

  size_t Size() const { return m_bytes.size(); }
  const std::vector<uint8_t>& Get() const { return m_bytes; }

 private:
  std::vector<uint8_t> m_bytes;
};

}  // namespace res_test
