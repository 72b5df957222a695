/*
 * Parses an extended dialog template from front to back with one bounds-checked cursor: header,
 * menu, class, caption, optional font, then the items through ReadItem. Fields must be read in the
 * order they are stored, since none has an offset of its own. The first failed read ends the parse
 * with a reason, and the caller gets no partly filled template.
 */
#include "platform/res/dialog_template.h"

#include "platform/res/byte_reader.h"

namespace platform::res {
namespace {

constexpr uint16_t kExtendedVersion = 1;
constexpr uint16_t kExtendedSignature = 0xFFFF;

bool ReadField(ByteReader& in, SzOrOrd& field) { return in.ReadSzOrOrd(field.isOrdinal, field.ordinal, field.text); }

bool ReadItem(ByteReader& in, DialogItem& item, std::string& reason) {
  // Padding is counted from the start of the template, not of the item: at offset 70 the cursor
  // skips 2 bytes to 72, at 72 it stays.
  if (!in.AlignDword()) {
    reason = "item does not start on a DWORD boundary inside the data";
    return false;
  }
  if (!in.ReadU32(item.helpId) || !in.ReadU32(item.exStyle) || !in.ReadU32(item.style) || !in.ReadI16(item.x) ||
      !in.ReadI16(item.y) || !in.ReadI16(item.cx) || !in.ReadI16(item.cy) || !in.ReadI32(item.id)) {
    reason = "truncated item header";
    return false;
  }
  if (!ReadField(in, item.windowClass)) {
    reason = "truncated item class";
    return false;
  }
  // An ordinal outside the predefined ones leaves className empty and is no error; windowClass
  // still holds the number.
  item.className = item.windowClass.isOrdinal ? PredefinedClassName(item.windowClass.ordinal) : item.windowClass.text;
  if (!ReadField(in, item.title)) {
    reason = "truncated item title";
    return false;
  }
  uint16_t extraCount = 0;
  // Checked before the pointer range below is formed: a count of 6 with 4 bytes left fails here.
  // It also means that the later Skip can't fail.
  if (!in.ReadU16(extraCount) || extraCount > in.Remaining()) {
    reason = "item creation data runs past the end";
    return false;
  }
  // Copied, so the item doesn't depend on the caller's buffer.
  item.creationData.assign(in.Here(), in.Here() + extraCount);
  in.Skip(extraCount);
  return true;
}

}  // namespace

std::string PredefinedClassName(uint16_t ordinal) {
  switch (ordinal) {
    case 0x0080:
      return "Button";
    case 0x0081:
      return "Edit";
    case 0x0082:
      return "Static";
    case 0x0083:
      return "ListBox";
    case 0x0084:
      return "ScrollBar";
    case 0x0085:
      return "ComboBox";
    default:
      return {};
  }
}

std::optional<DialogTemplate> ParseDialogTemplateEx(const uint8_t* data, size_t size, std::string* error) {
  auto fail = [error](const std::string& reason) -> std::optional<DialogTemplate> {
    if (error) *error = "dialog template: " + reason;
    return std::nullopt;
  };

  ByteReader in(data, size);
  DialogTemplate dlg;
  uint16_t itemCount = 0;
  if (!in.ReadU16(dlg.version) || !in.ReadU16(dlg.signature)) return fail("truncated header");
  // Tested before the rest is read, because the later fields have their meaning in this layout
  // only.
  if (dlg.version != kExtendedVersion || dlg.signature != kExtendedSignature)
    return fail("not an extended template (version 1, signature 0xFFFF)");
  if (!in.ReadU32(dlg.helpId) || !in.ReadU32(dlg.exStyle) || !in.ReadU32(dlg.style) || !in.ReadU16(itemCount) ||
      !in.ReadI16(dlg.x) || !in.ReadI16(dlg.y) || !in.ReadI16(dlg.cx) || !in.ReadI16(dlg.cy))
    return fail("truncated header");
  if (!ReadField(in, dlg.menu)) return fail("truncated menu");
  if (!ReadField(in, dlg.windowClass)) return fail("truncated window class");
  if (!in.ReadSz(dlg.caption)) return fail("truncated caption");

  // The font fields are stored only when this bit is set. Reading them without it would eat into
  // the first item; skipping them with it would take the font for an item.
  dlg.hasFont = (dlg.style & kDialogStyleSetFont) != 0;
  if (dlg.hasFont) {
    uint8_t italic = 0;
    if (!in.ReadU16(dlg.pointSize) || !in.ReadU16(dlg.weight) || !in.ReadU8(italic) || !in.ReadU8(dlg.charset) ||
        !in.ReadSz(dlg.typeface))
      return fail("truncated font");
    dlg.italic = italic != 0;
  }

  // A count larger than the data holds ends in a failed ReadItem. Bytes after the last item are
  // not looked at.
  for (uint16_t i = 0; i < itemCount; ++i) {
    DialogItem item;
    std::string reason;
    if (!ReadItem(in, item, reason)) return fail("control " + std::to_string(i + 1) + ": " + reason);
    dlg.items.push_back(std::move(item));
  }
  return dlg;
}

}  // namespace platform::res
