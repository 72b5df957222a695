#include "platform/qt/list_row.h"

#include <cstring>
#include <new>

namespace platform::ui {

ListRow& ListRow::operator=(ListRow&& other) noexcept {
  if (this != &other) {
    delete[] m_block;
    m_block = other.m_block;
    other.m_block = nullptr;
  }
  return *this;
}

size_t ListRow::Bytes() const {
  uint32_t bytes = 0;
  if (m_block != nullptr) std::memcpy(&bytes, m_block, sizeof bytes);
  return bytes;
}

bool ListRow::Locate(size_t index, size_t* offset, size_t* length, size_t* stored) const {
  const char* cells = Cells();
  const size_t bytes = Bytes();
  *offset = 0;
  *length = 0;
  // With the cells ab, empty and c there are 6 bytes: index 2 is found at offset 4 with length 1,
  // while index 5 fails with the offset at 6 and 3 cells stored.
  size_t i = 0;
  for (; *offset < bytes; ++i) {
    *length = std::strlen(cells + *offset);
    if (i == index) return true;
    *offset += *length + 1;
  }
  *stored = i;
  return false;
}

bool ListRow::LocateFrom(const Place& place, size_t index, size_t* offset, size_t* length, size_t* stored) const {
  const size_t bytes = Bytes();
  if (place.index != index || place.offset > bytes) return Locate(index, offset, length, stored);
  *offset = place.offset;
  // A place at the end: exactly the cells before it are stored.
  *length = place.offset < bytes ? std::strlen(Cells() + place.offset) : 0;
  *stored = index;
  return place.offset < bytes;
}

std::string_view ListRow::Cell(size_t index) const {
  size_t offset = 0, length = 0, stored = 0;
  if (!Locate(index, &offset, &length, &stored)) return std::string_view();
  return std::string_view(Cells() + offset, length);
}

bool ListRow::SetCell(size_t index, std::string_view text, Place* place) {
  text = text.substr(0, text.find('\0'));  // a zero byte would split the cell
  const char* cells = Cells();
  const size_t bytes = Bytes();
  // Where the cell starts and how long it is; cells not stored yet are
  // added empty in front of it.
  size_t offset = 0, length = 0, cellCount = 0;
  const bool stored = place != nullptr ? LocateFrom(*place, index, &offset, &length, &cellCount)
                                       : Locate(index, &offset, &length, &cellCount);
  if (place != nullptr) *place = Place();
  // Either way the cell starts at offset and ends where its new text does,
  // unless it stays unstored.
  const Place next{index + 1, offset + text.size() + 1};
  if (stored ? std::string_view(cells + offset, length) == text : text.empty()) {
    if (place != nullptr && stored) *place = next;
    return false;
  }
  if (stored && length == text.size()) {
    std::memcpy(m_block + kHeader + offset, text.data(), text.size());
    if (place != nullptr) *place = next;
    return true;
  }
  const size_t missing = stored ? 0 : index - cellCount;  // empty cells to add first
  const size_t tail = stored ? bytes - offset - length - 1 : 0;
  const size_t total = offset + missing + text.size() + 1 + tail;
  if (total > UINT32_MAX) throw std::bad_alloc();
  char* block = new char[kHeader + total];
  const uint32_t count = static_cast<uint32_t>(total);
  std::memcpy(block, &count, sizeof count);
  char* out = block + kHeader;
  if (offset > 0) std::memcpy(out, cells, offset);
  out += offset;
  std::memset(out, 0, missing);
  out += missing;
  if (!text.empty()) std::memcpy(out, text.data(), text.size());
  out += text.size();
  *out++ = '\0';
  if (tail > 0) std::memcpy(out, cells + offset + length + 1, tail);
  delete[] m_block;
  m_block = block;
  if (place != nullptr) *place = Place{index + 1, offset + missing + text.size() + 1};
  return true;
}

}  // namespace platform::ui
