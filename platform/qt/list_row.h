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

  // Where a cell of the row starts, as the last SetCell left it: cells set
  // in order then walk the row once instead of from its start each time.
  struct Place {
    size_t index = SIZE_MAX;
    size_t offset = 0;
  };

  std::string_view Cell(size_t index) const;
  // False when the cell held that text already. The text must hold no zero
  // byte. Throws std::bad_alloc and leaves the row as it was. With a place
  // of this row since its last change (none, or one SetCell filled), starts
  // there when it is that cell's, and fills it with the next cell's.
  bool SetCell(size_t index, std::string_view text, Place* place = nullptr);

 private:
  // The block: a 32-bit byte count of what follows, then the cells.
  static constexpr size_t kHeader = sizeof(uint32_t);
  size_t Bytes() const;
  const char* Cells() const { return m_block != nullptr ? m_block + kHeader : nullptr; }
  // Walks to cell index: its offset among the cells and its length, and true;
  // false when fewer cells are stored, with *offset at the end and *stored
  // the number there are.
  bool Locate(size_t index, size_t* offset, size_t* length, size_t* stored) const;
  bool LocateFrom(const Place& place, size_t index, size_t* offset, size_t* length, size_t* stored) const;

  char* m_block = nullptr;
};

}  // namespace platform::ui
