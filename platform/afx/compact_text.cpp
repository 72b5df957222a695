/*
 * Stores a byte string either in the object's own 16 bytes or in one heap block, and switches
 * between the two as the length crosses 15. Growth goes through Joined, which builds the complete
 * new block before Release frees the old one, so a failed allocation changes nothing and a source
 * inside the old text stays readable. SetInline and SetHeap then rewrite the whole representation.
 * Shrinking returns to the inline form at 15 bytes or fewer, so a text on the heap is always
 * longer than that.
 */
#include "platform/afx/compact_text.h"

#include <limits>
#include <stdexcept>

namespace platform {
namespace {

// A block of length + 1 bytes holding both parts and the terminating zero.
char* Joined(const char* a, size_t aLength, const char* b, size_t bLength) {
  const size_t length = aLength + bLength;
  // The first test catches a sum that wrapped around size_t. The second keeps the length within
  // the 32-bit size field, with room for the terminating zero.
  if (length < aLength || length > std::numeric_limits<uint32_t>::max() - 1) {
    throw std::length_error("text too long");
  }
  char* block = new char[length + 1];
  if (aLength > 0) std::memcpy(block, a, aLength);
  if (bLength > 0) std::memcpy(block + aLength, b, bLength);
  block[length] = '\0';
  return block;
}

}  // namespace

CompactText::CompactText(CompactText&& other) noexcept {
  std::memcpy(m_bytes, other.m_bytes, sizeof m_bytes);
  // The block now belongs to this object; without emptying the source, both destructors would free
  // it.
  other.SetInline(nullptr, 0);
}

CompactText& CompactText::operator=(const CompactText& other) {
  if (this != &other) Assign(other.data(), other.size());
  return *this;
}

CompactText& CompactText::operator=(CompactText&& other) noexcept {
  if (this != &other) {
    Release();
    std::memcpy(m_bytes, other.m_bytes, sizeof m_bytes);
    other.SetInline(nullptr, 0);
  }
  return *this;
}

void CompactText::Release() {
  if (!IsInline()) delete[] HeapText();
}

// Overwrites the bytes without freeing anything, so a heap block must be released or handed on
// beforehand. For "abc", bytes 3 to 14 become zero and the last byte 12, from which size() gets 15
// - 12 = 3.
void CompactText::SetInline(const char* text, size_t length) {
  // memmove: the text may be this one's own, shifted.
  if (length > 0) std::memmove(m_bytes, text, length);
  std::memset(m_bytes + length, 0, kInline - length);
  m_bytes[kInline] = static_cast<char>(kInline - length);
}

// Takes ownership of the block but doesn't free the previous one. Truncate and DropFront rely on
// this to store the same block again with a smaller length.
void CompactText::SetHeap(char* block, size_t length) {
  const uint32_t size = static_cast<uint32_t>(length);
  std::memcpy(m_bytes, &block, sizeof block);
  std::memcpy(m_bytes + sizeof block, &size, sizeof size);
  std::memset(m_bytes + sizeof block + sizeof size, 0, kInline - sizeof block - sizeof size);
  m_bytes[kInline] = kOnHeap;
}

void CompactText::Assign(const char* text, size_t length) {
  if (length <= kInline) {
    if (IsInline()) {
      SetInline(text, length);
      return;
    }
    // Copy out first: the text may be inside the block about to be freed.
    char copy[kInline];
    if (length > 0) std::memcpy(copy, text, length);
    Release();
    SetInline(copy, length);
    return;
  }
  char* block = Joined(text, length, nullptr, 0);
  Release();
  SetHeap(block, length);
}

void CompactText::Append(const char* text, size_t length) {
  if (length == 0) return;
  const size_t before = size();
  // With 10 bytes present, 5 more still fit, and the count byte becomes 0 and ends the text; 6
  // more need a block. Shorter results end in the zeros that SetInline left behind.
  if (IsInline() && before + length <= kInline) {
    std::memmove(m_bytes + before, text, length);
    m_bytes[kInline] = static_cast<char>(kInline - before - length);
    return;
  }
  char* block = Joined(data(), before, text, length);
  Release();
  SetHeap(block, before + length);
}

void CompactText::Truncate(size_t length) {
  if (length >= size()) return;
  if (IsInline()) {
    SetInline(m_bytes, length);
  } else if (length <= kInline) {
    Assign(HeapText(), length);
  } else {
    // Shorter in place: the block keeps its size, the text its new end.
    HeapText()[length] = '\0';
    SetHeap(HeapText(), length);
  }
}

void CompactText::DropFront(size_t count) {
  const size_t length = size();
  if (count == 0) return;
  if (count >= length) {
    Assign("", 0);
    return;
  }
  if (IsInline()) {
    SetInline(m_bytes + count, length - count);
  } else if (length - count <= kInline) {
    Assign(HeapText() + count, length - count);
  } else {
    char* text = HeapText();
    // The extra byte moves the terminating zero along with the text.
    std::memmove(text, text + count, length - count + 1);
    SetHeap(text, length - count);
  }
}

}  // namespace platform
