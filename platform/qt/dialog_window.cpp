#include "platform/qt/dialog_window.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include "platform/qt/gdi_objects.h"
#include "platform/qt/ui_state.h"

namespace platform::ui {

DialogWidget::DialogWidget(HWND hwnd) : QWidget(nullptr), m_hwnd(hwnd) {
  // Mouse moves arrive without a button held, as WM_MOUSEMOVE does.
  setMouseTracking(true);
}

bool DialogWidget::HandleDialogKey(const QKeyEvent* event) {
  Qt::KeyboardModifiers modifiers =
      event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  switch (event->key()) {
    case Qt::Key_Escape:
      Deliver(m_hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      Deliver(m_hwnd, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
      return true;
    case Qt::Key_F1:
      if (modifiers != Qt::NoModifier) return false;
      Deliver(m_hwnd, WM_COMMAND, MAKEWPARAM(ID_HELP, 0), 0);
      return true;
    case Qt::Key_F4:
      if (modifiers != Qt::AltModifier) return false;
      Deliver(m_hwnd, WM_CLOSE, 0, 0);
      return true;
    default:
      return false;
  }
}

void DialogWidget::paintEvent(QPaintEvent*) {
  m_hwnd->painting = true;
  Deliver(m_hwnd, WM_PAINT, 0, 0);
  m_hwnd->painting = false;
}

void DialogWidget::SendMouse(UINT message, const QMouseEvent* event) {
  UINT flags = 0;
  Qt::MouseButtons buttons = event->buttons();
  if (buttons & Qt::LeftButton) flags |= MK_LBUTTON;
  if (buttons & Qt::RightButton) flags |= MK_RBUTTON;
  if (buttons & Qt::MiddleButton) flags |= MK_MBUTTON;
  if (event->modifiers() & Qt::ShiftModifier) flags |= MK_SHIFT;
  if (event->modifiers() & Qt::ControlModifier) flags |= MK_CONTROL;
  QPoint at = event->position().toPoint();
  UiState& state = UiState::Get();
  HWND saved = state.mouseWindow;
  state.mouseWindow = m_hwnd;
  Deliver(m_hwnd, message, flags, MAKELPARAM(at.x(), at.y()));
  state.mouseWindow = saved;
}

void DialogWidget::mouseMoveEvent(QMouseEvent* event) {
  // The class cursor comes back before every move; a handler may set another.
  setCursor(Qt::ArrowCursor);
  UiState::Get().currentCursor = StockCursor(LOWORD(IDC_ARROW));
  SendMouse(WM_MOUSEMOVE, event);
}

void DialogWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  m_leftPressSent = true;
  SendMouse(WM_LBUTTONDOWN, event);
}

void DialogWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) m_leftPressSent = false;
}

void DialogWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  // The dialog's class takes no double clicks: the second click is a press
  // like any other. Qt may or may not have delivered that press already.
  if (event->button() == Qt::LeftButton && !m_leftPressSent) mousePressEvent(event);
}

void DialogWidget::closeEvent(QCloseEvent* event) {
  // Closing is the dialog's decision: the close box becomes WM_CLOSE, which
  // the dialog answers with IDCANCEL.
  event->ignore();
  Deliver(m_hwnd, WM_CLOSE, 0, 0);
}

void DialogWidget::keyPressEvent(QKeyEvent* event) {
  if (HandleDialogKey(event)) return;
  QWidget::keyPressEvent(event);
}

bool DialogWidget::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && HandleDialogKey(static_cast<QKeyEvent*>(event))) return true;
  return QWidget::eventFilter(watched, event);
}

DialogWindow::DialogWindow(HWND__* parentWindow, DWORD windowStyle)
    : HWND__(parentWindow, 0, windowStyle), m_widget(new DialogWidget(this)) {}

DialogWindow::~DialogWindow() { delete m_widget; }

LRESULT DialogWindow::DefProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    Deliver(this, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    return 0;
  }
  return HWND__::DefProc(message, wParam, lParam);
}

HWND FirstTabStop(HWND dialog) {
  if (!IsLive(dialog)) return nullptr;
  for (auto& child : dialog->children) {
    DWORD style = child->style;
    if ((style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED)) return child.get();
  }
  return nullptr;
}

void ShowModalDialog(HWND dialog, HWND focus) {
  if (!IsLive(dialog)) return;
  QWidget* widget = dialog->Widget();
  widget->show();
  widget->raise();
  widget->activateWindow();
  if (IsLive(focus)) focus->Widget()->setFocus(Qt::OtherFocusReason);
  // Showing and activating the dialog activates the application, whether or
  // not the desktop reports it (no window manager, offscreen platform).
  UiState::Get().SetAppActive(true);
}

}  // namespace platform::ui
