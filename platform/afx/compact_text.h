// The storage behind CString: a byte string in 16 bytes. Up to 15 bytes live
// inside it (the last byte counts the unused places, so a full one ends in
// the terminating zero); longer texts live in one block of their own, sized
// to fit. Lengths are exact, so zero bytes may sit inside the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace platform {

class CompactText {
 public:
  static constexpr size_t kInline = 15;

  CompactText() { m_bytes[kInline] = static_cast<char>(kInline); }
  ~CompactText() { Release(); }
  CompactText(const CompactText& other) : CompactText() { Assign(other.data(), other.size()); }
  CompactText(CompactText&& other) noexcept;
  CompactText& operator=(const CompactText& other);
  CompactText& operator=(CompactText&& other) noexcept;

  size_t size() const { return IsInline() ? kInline - static_cast<size_t>(m_bytes[kInline]) : HeapSize(); }
  bool empty() const { return size() == 0; }
  const char* data() const { return IsInline() ? m_bytes : HeapText(); }
  const char* c_str() const { return data(); }

  // These throw std::bad_alloc (or std::length_error past 4 GiB) and leave
  // the text as it was. The source may lie inside this text.
  void Assign(const char* text, size_t length);
  void Append(const char* text, size_t length);
  // Keeps the first `length` bytes (length <= size()).
  void Truncate(size_t length);
  // Drops the first `count` bytes (count <= size()).
  void DropFront(size_t count);

 private:
  static constexpr char kOnHeap = static_cast<char>(0x80);

  bool IsInline() const { return m_bytes[kInline] != kOnHeap; }
  char* HeapText() const {
    char* text = nullptr;
    std::memcpy(&text, m_bytes, sizeof text);
    return text;
  }
  size_t HeapSize() const {
    uint32_t size = 0;
    std::memcpy(&size, m_bytes + sizeof(char*), sizeof size);
    return size;
  }
  void SetInline(const char* text, size_t length);
  void SetHeap(char* block, size_t length);
  void Release();

  alignas(8) char m_bytes[16] = {};
};

static_assert(sizeof(CompactText) == 16, "CompactText is 16 bytes");

}  // namespace platform
