// Builds a dialog and its controls from its layout.
#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QScreen>

#include "platform/qt/dialog_layout.h"
#include "platform/qt/dialog_window.h"
#include "platform/qt/list_window.h"
#include "platform/qt/static_window.h"

namespace platform::ui {

namespace {

Qt::WindowFlags FrameFlags(DWORD style) {
  // CustomizeWindowHint turns off Qt's default title bar hints, so only what the style asks for
  // below appears.
  Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint;
  // WS_CAPTION is two bits, one of them WS_BORDER, so the whole mask is compared: a border alone
  // gives no title bar.
  if ((style & WS_CAPTION) == WS_CAPTION) flags |= Qt::WindowTitleHint;
  if (style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
  if (style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
  return flags;
}

// Without a font in the layout, or with a point size of 0 or less, the application's font is used
// unchanged.
QFont LayoutFont(const DialogLayout& layout) {
  QFont font = QApplication::font();
  if (layout.hasFont && layout.pointSize > 0) {
    font.setPointSize(layout.pointSize);
    font.setItalic(layout.italic);
    // A weight of 400 or 500 leaves the weight as it is; 600 and up turns bold.
    if (layout.weight >= 600) font.setBold(true);
  }
  return font;
}

std::unique_ptr<HWND__> CreateControl(DialogWindow* dialog, const ControlLayout& item) {
  QWidget* parentWidget = dialog->Widget();
  std::unique_ptr<HWND__> control;
  if (item.className == "syslistview32") {
    control = std::make_unique<ListWindow>(dialog, item.id, item.style, parentWidget);
    control->Widget()->setGeometry(item.x, item.y, item.width, item.height);
  } else if (item.className == "static") {
    auto label = std::make_unique<StaticWindow>(dialog, item.id, item.style, parentWidget);
    // Placed before its content: an icon control then fits itself to the image.
    label->Widget()->setGeometry(item.x, item.y, item.width, item.height);
    // The static type is a number in the low bits, not a set of flags: SS_ICON (3) shares bits
    // with SS_CENTER (1) and SS_RIGHT (2), so it is masked out and compared.
    if ((item.style & SS_TYPEMASK) == SS_ICON) {
      label->SetIcon(item.icon);
    } else {
      label->SetText(item.text);
    }
    control = std::move(label);
  } else {
    control = std::make_unique<PlainWindow>(dialog, item.id, item.style, parentWidget);
    control->Widget()->setGeometry(item.x, item.y, item.width, item.height);
  }
  QWidget* widget = control->Widget();
  // CreateDialogWindow reads this policy back to decide which controls join the Tab chain.
  widget->setFocusPolicy((item.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::NoFocus);
  widget->setEnabled(!(item.style & WS_DISABLED));
  widget->setVisible((item.style & WS_VISIBLE) != 0);
  // The focused control gets key presses first; the filter lets the dialog answer Esc or Enter
  // before the control sees them.
  widget->installEventFilter(dialog->Dialog());
  return control;
}

void PlaceDialog(QWidget* widget, const DialogLayout& layout) {
  QScreen* screen = QGuiApplication::primaryScreen();
  QRect area = screen != nullptr ? screen->availableGeometry() : QRect();
  if (layout.center) {
    // A 400 pixel wide dialog in a work area 1920 wide starting at 0 lands at x = 760. Without a
    // screen the area is empty and the same dialog lands at -200.
    widget->move(area.x() + (area.width() - layout.width) / 2, area.y() + (area.height() - layout.height) / 2);
  } else {
    widget->move(area.x() + layout.x, area.y() + layout.y);
  }
}

}  // namespace

HWND CreateDialogWindow(const DialogLayout& layout, HWND parent) {
  auto* dialog = new DialogWindow(IsLive(parent) ? parent : nullptr, layout.style);
  DialogWidget* widget = dialog->Dialog();
  widget->setWindowFlags(FrameFlags(layout.style));
  widget->setWindowTitle(QString::fromUtf8(layout.caption.data(), static_cast<qsizetype>(layout.caption.size())));
  widget->setFont(LayoutFont(layout));
  if (layout.style & WS_THICKFRAME) {
    widget->resize(layout.width, layout.height);
  } else {
    widget->setFixedSize(layout.width, layout.height);
  }
  PlaceDialog(widget, layout);

  QWidget* previous = nullptr;
  for (const ControlLayout& item : layout.controls) {
    // Children keep the layout's order, which is also the order FirstTabStop searches.
    dialog->children.push_back(CreateControl(dialog, item));
    QWidget* current = dialog->children.back()->Widget();
    // Links each focusable control to the one before it, skipping the rest: with A, B and C where
    // B takes no focus, A is followed by C.
    if (previous != nullptr && current->focusPolicy() != Qt::NoFocus) QWidget::setTabOrder(previous, current);
    if (current->focusPolicy() != Qt::NoFocus) previous = current;
  }
  Register(dialog);
  return dialog;
}

}  // namespace platform::ui
