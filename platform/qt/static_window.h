// Static controls (text or icon) and controls of classes the layer doesn't
// implement (an empty child window). Internal to the layer.
#pragma once

#include <QLabel>
#include <string>

#include "platform/qt/window.h"

namespace platform::ui {

class StaticWindow : public HWND__ {
 public:
  StaticWindow(HWND__* parentWindow, int controlId, DWORD windowStyle, QWidget* parentWidget);

  QWidget* Widget() const override { return m_label; }
  QLabel* Label() const { return m_label; }

  // Text as plain text, never markup. Without SS_NOPREFIX a single '&' marks
  // a mnemonic and is not shown; "&&" shows one '&'.
  void SetText(const std::string& text);
  void SetIcon(HICON icon);

 private:
  QLabel* m_label;
};

class PlainWindow : public HWND__ {
 public:
  PlainWindow(HWND__* parentWindow, int controlId, DWORD windowStyle, QWidget* parentWidget)
      : HWND__(parentWindow, controlId, windowStyle), m_widget(new QWidget(parentWidget)) {}

  QWidget* Widget() const override { return m_widget; }

 private:
  QWidget* m_widget;
};

}  // namespace platform::ui
