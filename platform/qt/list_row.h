// One item of the report list: the texts of all its cells in one block, each
// followed by a zero byte (the texts come from C strings, so none holds one).
// A typical connection row takes one 80-byte block instead of a fixed slot
// per cell. Cells past the last one stored read as empty. Internal to the
// layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform::ui {

class ListRow {
 public:
  ListRow() = default;
  ~ListRow() { delete[] m_block; }
  ListRow(ListRow&& other) noexcept : m_block(other.m_block) { other.m_block = nullptr; }
  ListRow& operator=(ListRow&& other) noexcept;
  ListRow(const ListRow&) = delete;
  ListRow& operator=(const ListRow&) = delete;

  std::string_view Cell(size_t index) const;
  // False when the cell held that text already. The text must hold no zero
  // byte. Throws std::bad_alloc and leaves the row as it was.
  bool SetCell(size_t index, std::string_view text);

 private:
  // The block: a 32-bit byte count of what follows, then the cells.
  static constexpr size_t kHeader = sizeof(uint32_t);
  size_t Bytes() const;
  const char* Cells() const { return m_block != nullptr ? m_block + kHeader : nullptr; }
  // Walks to cell index: its offset among the cells and its length, and true;
  // false when fewer cells are stored, with *offset at the end and *stored
  // the number there are.
  bool Locate(size_t index, size_t* offset, size_t* length, size_t* stored) const;

  char* m_block = nullptr;
};

}  // namespace platform::ui
