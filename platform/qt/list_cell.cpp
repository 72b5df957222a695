/*
 * Moves copy the 16 bytes and zero the source, which makes it a valid empty inline text and leaves
 * a heap block with one owner.
 */
#include "platform/qt/list_cell.h"

#include <limits>
#include <new>

namespace platform::ui {

ListCell::ListCell(ListCell&& other) noexcept {
  std::memcpy(m_bytes, other.m_bytes, sizeof(m_bytes));
  std::memset(other.m_bytes, 0, sizeof(other.m_bytes));
}

ListCell& ListCell::operator=(ListCell&& other) noexcept {
  if (this != &other) {
    Release();
    std::memcpy(m_bytes, other.m_bytes, sizeof(m_bytes));
    std::memset(other.m_bytes, 0, sizeof(other.m_bytes));
  }
  return *this;
}

void ListCell::Release() {
  if (m_bytes[kInline] == kOnHeap) delete[] HeapText();
  std::memset(m_bytes, 0, sizeof(m_bytes));
}

void ListCell::Assign(std::string_view text) {
  if (text.size() <= kInline) {
    Release();
    std::memcpy(m_bytes, text.data(), text.size());
    m_bytes[kInline] = static_cast<char>(text.size());
    return;
  }
  if (text.size() > std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
  // The block is allocated before Release, so a throw leaves the old text in place. A 20-byte text
  // then puts the pointer first, 20 right after it and the heap mark in byte 15.
  char* block = new char[text.size()];
  std::memcpy(block, text.data(), text.size());
  Release();
  const uint32_t size = static_cast<uint32_t>(text.size());
  std::memcpy(m_bytes, &block, sizeof(block));
  std::memcpy(m_bytes + sizeof(block), &size, sizeof(size));
  m_bytes[kInline] = kOnHeap;
}

}  // namespace platform::ui
