// Builds a dialog and its controls from an extended dialog template.
#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QScreen>
#include <cctype>

#include "platform/afx/winapp.h"
#include "platform/qt/dialog_window.h"
#include "platform/qt/list_window.h"
#include "platform/qt/static_window.h"
#include "platform/qt/ui_state.h"
#include "platform/res/dialog_template.h"
#include "platform/res/dialog_units.h"

namespace platform::ui {

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

const res::ResEntry* FindTemplate(const res::ResFile& file, LPCSTR name) {
  if (IS_INTRESOURCE(name)) return file.Find(res::ResType::kDialog, LOWORD(name));
  return file.Find(res::ResId::Ordinal(res::ResType::kDialog), res::ResId::Name(Upper(name)));
}

Qt::WindowFlags FrameFlags(DWORD style) {
  Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint;
  if ((style & WS_CAPTION) == WS_CAPTION) flags |= Qt::WindowTitleHint;
  if (style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
  if (style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
  return flags;
}

QFont TemplateFont(const res::DialogTemplate& tmpl) {
  QFont font = QApplication::font();
  if (tmpl.hasFont && tmpl.pointSize > 0) {
    font.setPointSize(tmpl.pointSize);
    font.setItalic(tmpl.italic);
    if (tmpl.weight >= 600) font.setBold(true);
  }
  return font;
}

HICON IconByTitle(const res::SzOrOrd& title) {
  if (title.isOrdinal) return LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCE(title.ordinal));
  return title.text.empty() ? nullptr : LoadIconA(AfxGetInstanceHandle(), title.text.c_str());
}

std::unique_ptr<HWND__> CreateControl(DialogWindow* dialog, const res::DialogItem& item) {
  QWidget* parentWidget = dialog->Widget();
  std::string className = Lower(item.windowClass.isOrdinal ? res::PredefinedClassName(item.windowClass.ordinal)
                                                            : item.windowClass.text);
  res::PixelRect box = res::MapDialogRect(item.x, item.y, item.cx, item.cy);
  std::unique_ptr<HWND__> control;
  if (className == "syslistview32") {
    control = std::make_unique<ListWindow>(dialog, item.id, item.style, parentWidget);
    control->Widget()->setGeometry(box.x, box.y, box.width, box.height);
  } else if (className == "static") {
    auto label = std::make_unique<StaticWindow>(dialog, item.id, item.style, parentWidget);
    label->Widget()->setGeometry(box.x, box.y, box.width, box.height);
    if ((item.style & SS_TYPEMASK) == SS_ICON) {
      label->SetIcon(IconByTitle(item.title));
    } else {
      label->SetText(item.title.isOrdinal ? std::string() : item.title.text);
    }
    control = std::move(label);
  } else {
    control = std::make_unique<PlainWindow>(dialog, item.id, item.style, parentWidget);
    control->Widget()->setGeometry(box.x, box.y, box.width, box.height);
  }
  QWidget* widget = control->Widget();
  widget->setFocusPolicy((item.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::NoFocus);
  widget->setEnabled(!(item.style & WS_DISABLED));
  widget->setVisible((item.style & WS_VISIBLE) != 0);
  widget->installEventFilter(dialog->Dialog());
  return control;
}

void PlaceDialog(QWidget* widget, const res::DialogTemplate& tmpl, const res::PixelRect& box) {
  bool center = (tmpl.style & DS_CENTER) ||
                (tmpl.x == 0 && tmpl.y == 0 && !(tmpl.style & (DS_CENTERMOUSE | DS_ABSALIGN)));
  QScreen* screen = QGuiApplication::primaryScreen();
  QRect area = screen != nullptr ? screen->availableGeometry() : QRect();
  if (center) {
    widget->move(area.x() + (area.width() - box.width) / 2, area.y() + (area.height() - box.height) / 2);
  } else {
    widget->move(area.x() + box.x, area.y() + box.y);
  }
}

}  // namespace

HWND CreateDialogWindow(LPCSTR templateName, HWND parent) {
  const res::ResFile* file = UiState::Get().Resources();
  if (file == nullptr) return nullptr;
  const res::ResEntry* entry = FindTemplate(*file, templateName);
  if (entry == nullptr) return nullptr;
  std::optional<res::DialogTemplate> tmpl = res::ParseDialogTemplateEx(entry->data.data, entry->data.size);
  if (!tmpl) return nullptr;

  auto* dialog = new DialogWindow(IsLive(parent) ? parent : nullptr, tmpl->style);
  DialogWidget* widget = dialog->Dialog();
  widget->setWindowFlags(FrameFlags(tmpl->style));
  widget->setWindowTitle(QString::fromUtf8(tmpl->caption.data(), static_cast<qsizetype>(tmpl->caption.size())));
  widget->setFont(TemplateFont(*tmpl));
  res::PixelRect box = res::MapDialogRect(tmpl->x, tmpl->y, tmpl->cx, tmpl->cy);
  if (tmpl->style & WS_THICKFRAME) {
    widget->resize(box.width, box.height);
  } else {
    widget->setFixedSize(box.width, box.height);
  }
  PlaceDialog(widget, *tmpl, box);

  QWidget* previous = nullptr;
  for (const res::DialogItem& item : tmpl->items) {
    dialog->children.push_back(CreateControl(dialog, item));
    QWidget* current = dialog->children.back()->Widget();
    if (previous != nullptr && current->focusPolicy() != Qt::NoFocus) QWidget::setTabOrder(previous, current);
    if (current->focusPolicy() != Qt::NoFocus) previous = current;
  }
  Register(dialog);
  return dialog;
}

}  // namespace platform::ui
