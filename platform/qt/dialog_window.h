// Dialog windows built from a template resource, and the widget that turns
// Qt's events into the dialog's messages. Internal to the Qt backend.
#pragma once

#include <QWidget>
#include <memory>

#include "platform/qt/dialog_api.h"
#include "platform/qt/window.h"

namespace platform::ui {

// The dialog's top-level widget: paint, mouse, close and dialog keys arrive
// as messages to its window.
class DialogWidget : public QWidget {
 public:
  explicit DialogWidget(HWND hwnd);

  // Keys the dialog answers for any of its controls (what the dialog loop
  // does for them): Esc, Enter, F1, Alt+F4.
  bool HandleDialogKey(const QKeyEvent* event);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SendMouse(UINT message, const QMouseEvent* event);
  HWND m_hwnd;
  bool m_leftPressSent = false;  // this click's press already went out
};

class DialogWindow : public HWND__ {
 public:
  DialogWindow(HWND__* parentWindow, DWORD windowStyle);
  ~DialogWindow() override;

  LRESULT DefProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  QWidget* Widget() const override { return m_widget; }
  DialogWidget* Dialog() const { return m_widget; }

 private:
  DialogWidget* m_widget;
};

}  // namespace platform::ui
