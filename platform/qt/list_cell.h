// One cell of the report list: its text, narrow and exactly as given. Texts
// of up to 15 bytes (addresses, ports, states, most names) live inside the
// 16-byte cell; longer ones in a block of their own. Internal to the layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace platform::ui {

class ListCell {
 public:
  static constexpr size_t kInline = 15;

  ListCell() = default;
  ~ListCell() { Release(); }
  ListCell(ListCell&& other) noexcept;
  ListCell& operator=(ListCell&& other) noexcept;
  ListCell(const ListCell&) = delete;
  ListCell& operator=(const ListCell&) = delete;

  std::string_view Text() const {
    if (m_bytes[kInline] != kOnHeap) return std::string_view(m_bytes, static_cast<size_t>(m_bytes[kInline]));
    return std::string_view(HeapText(), HeapSize());
  }
  // Throws std::bad_alloc when a long text can't be stored; the cell keeps
  // its old text then.
  void Assign(std::string_view text);

 private:
  // The last byte holds the length of an inline text, or kOnHeap; then the
  // first eight bytes point at the text and the next four hold its length.
  static constexpr char kOnHeap = static_cast<char>(0x7F);

  const char* HeapText() const {
    const char* text = nullptr;
    std::memcpy(&text, m_bytes, sizeof(text));
    return text;
  }
  uint32_t HeapSize() const {
    uint32_t size = 0;
    std::memcpy(&size, m_bytes + sizeof(char*), sizeof(size));
    return size;
  }
  void Release();

  alignas(8) char m_bytes[16] = {};
};

static_assert(sizeof(ListCell) == 16, "a list cell is 16 bytes");

}  // namespace platform::ui
