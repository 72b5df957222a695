#pragma once
// Reader of extended dialog templates (DLGTEMPLATEEX, version 1, signature
// 0xFFFF) and their DLGITEMTEMPLATEEX records. Texts come out as UTF-8.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::res {

// A field stored as either an ordinal (0xFFFF, value) or a string; the empty
// string stands for a field that is absent (a single 0x0000).
struct SzOrOrd {
  bool isOrdinal = false;
  uint16_t ordinal = 0;
  std::string text;

  bool IsEmpty() const { return !isOrdinal && text.empty(); }
};

struct DialogItem {
  uint32_t helpId = 0;
  uint32_t exStyle = 0;
  uint32_t style = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  int32_t id = 0;                        // -1 for IDC_STATIC
  SzOrOrd windowClass;                   // as stored: ordinal 0x0080..0x0085 or a name
  std::string className;                 // predefined ordinals mapped to "Button", "Static", ...
  SzOrOrd title;                         // text, or an ordinal such as an icon id
  std::vector<uint8_t> creationData;
};

struct DialogTemplate {
  uint16_t version = 0;    // 1
  uint16_t signature = 0;  // 0xFFFF
  uint32_t helpId = 0;
  uint32_t exStyle = 0;
  uint32_t style = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  SzOrOrd menu;
  SzOrOrd windowClass;  // empty: the system's dialog class
  std::string caption;
  bool hasFont = false;  // DS_SETFONT in style; the font fields below are read only then
  uint16_t pointSize = 0;
  uint16_t weight = 0;
  bool italic = false;
  uint8_t charset = 0;
  std::string typeface;
  std::vector<DialogItem> items;
};

// The style bit that puts a font into the header (DS_SETFONT; DS_SHELLFONT
// includes it).
constexpr uint32_t kDialogStyleSetFont = 0x40;

// Fails (empty result, reason in *error) on a wrong signature or version, and
// on any field that runs past the end of the data.
std::optional<DialogTemplate> ParseDialogTemplateEx(const uint8_t* data, size_t size, std::string* error = nullptr);

// "Button", "Edit", "Static", "ListBox", "ScrollBar", "ComboBox" for
// 0x0080..0x0085; empty for any other ordinal.
std::string PredefinedClassName(uint16_t ordinal);

}  // namespace platform::res
