// The characters above U+007F that a text shows as a mark rather than
// applies, wherever it is shown (the list, the snapshot's tsv): C1 controls
// and the line and paragraph separators end a line for some readers;
// bidirectional marks, embeddings, overrides and isolates reorder the text
// around them; zero-width characters hide in it. Any of them would let one
// name pass for another, or cut a row.
#pragma once

namespace platform {

struct CodePointRange {
  char32_t first;
  char32_t last;
};

inline constexpr CodePointRange kUnappliedCharacters[] = {
    {0x0080, 0x009F},  // C1 controls
    {0x061C, 0x061C},  // Arabic letter mark
    {0x200B, 0x200F},  // zero-width space, non-joiner, joiner; LRM, RLM
    {0x2028, 0x202E},  // line and paragraph separators; embeddings and overrides
    {0x2060, 0x2060},  // word joiner
    {0x2066, 0x2069},  // isolates
    {0xFEFF, 0xFEFF},  // zero-width no-break space (byte order mark)
};

constexpr bool IsUnapplied(char32_t c) {
  for (const CodePointRange& range : kUnappliedCharacters) {
    if (c >= range.first && c <= range.last) return true;
  }
  return false;
}

}  // namespace platform
