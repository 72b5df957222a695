/*
 * Turns a dialog template from the program's resources into a window. The entry is found by number
 * or name and parsed, its dialog units become pixels, and style, font and controls are gathered in
 * a DialogLayout for CreateDialogWindow. A failed lookup or parse returns null before any icon is
 * loaded or window made. The instance argument serves only to load icons; the template itself
 * comes from ProgramResources.
 */
#include "platform/user/dialog_templates.h"

#include <cctype>
#include <optional>
#include <string>

#include "platform/qt/dialog_layout.h"
#include "platform/qt/dialog_api.h"
#include "platform/res/dialog_template.h"
#include "platform/res/dialog_units.h"
#include "platform/user/program_resources.h"

namespace platform::ui {
namespace {

std::string Lower(std::string text) {
  // The cast matters because tolower is undefined for negative values other than EOF, which a
  // plain char above 0x7F can be.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

const res::ResEntry* FindTemplate(const res::ResFile& file, LPCSTR name) {
  if (IS_INTRESOURCE(name)) return file.Find(res::ResType::kDialog, LOWORD(name));
  // Resource compilers store names in upper case, so "about" has to be looked up as "ABOUT".
  return file.Find(res::ResId::Ordinal(res::ResType::kDialog), res::ResId::Name(Upper(name)));
}

HICON IconByTitle(HINSTANCE instance, const res::SzOrOrd& title) {
  if (title.isOrdinal) return LoadIconA(instance, MAKEINTRESOURCE(title.ordinal));
  return title.text.empty() ? nullptr : LoadIconA(instance, title.text.c_str());
}

ControlLayout Control(HINSTANCE instance, const res::DialogItem& item) {
  ControlLayout control;
  control.className =
      Lower(item.windowClass.isOrdinal ? res::PredefinedClassName(item.windowClass.ordinal) : item.windowClass.text);
  control.id = item.id;
  control.style = item.style;
  res::PixelRect box = res::MapDialogRect(item.x, item.y, item.cx, item.cy);
  control.x = box.x;
  control.y = box.y;
  control.width = box.width;
  control.height = box.height;
  // For an icon control the title names the icon to load and is not shown as text. className is
  // already in lower case, so a template's "Static" matches as well.
  if (control.className == "static" && (item.style & SS_TYPEMASK) == SS_ICON) {
    control.icon = IconByTitle(instance, item.title);
  } else if (!item.title.isOrdinal) {
    control.text = item.title.text;
  }
  return control;
}

}  // namespace

HWND CreateDialogFromTemplate(HINSTANCE instance, LPCSTR templateName, HWND parent) {
  const res::ResFile* file = ProgramResources();
  if (file == nullptr) return nullptr;
  const res::ResEntry* entry = FindTemplate(*file, templateName);
  if (entry == nullptr) return nullptr;
  std::optional<res::DialogTemplate> tmpl = res::ParseDialogTemplateEx(entry->data.data, entry->data.size);
  if (!tmpl) return nullptr;

  DialogLayout layout;
  layout.style = tmpl->style;
  layout.caption = tmpl->caption;
  layout.hasFont = tmpl->hasFont;
  layout.pointSize = tmpl->pointSize;
  layout.weight = tmpl->weight;
  layout.italic = tmpl->italic;
  // A template placed at 0,0 is centered too, unless DS_CENTERMOUSE or DS_ABSALIGN is set; one at
  // 10,0 is centered only with DS_CENTER.
  layout.center =
      (tmpl->style & DS_CENTER) || (tmpl->x == 0 && tmpl->y == 0 && !(tmpl->style & (DS_CENTERMOUSE | DS_ABSALIGN)));
  res::PixelRect box = res::MapDialogRect(tmpl->x, tmpl->y, tmpl->cx, tmpl->cy);
  layout.x = box.x;
  layout.y = box.y;
  layout.width = box.width;
  layout.height = box.height;
  for (const res::DialogItem& item : tmpl->items) layout.controls.push_back(Control(instance, item));
  return CreateDialogWindow(layout, parent);
}

}  // namespace platform::ui
