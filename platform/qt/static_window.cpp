/*
 * Backs a static control with one QLabel, which takes no focus and no text selection. The
 * constructor turns the style bits into alignment, wrapping and mouse handling; SetText and
 * SetIcon then fill the same label, so the later call decides what shows.
 */
#include "platform/qt/static_window.h"

#include <QPixmap>

#include "platform/qt/gdi_objects.h"

namespace platform::ui {

namespace {

// "&File" becomes "File", "A && B" becomes "A & B", and a lone '&' at the end is dropped. Going
// byte by byte suits UTF-8, where '&' can't be part of a longer character.
std::string WithoutMnemonics(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      if (i + 1 == text.size()) break;
      ++i;  // the marker goes; what it marks (a second '&' too) stays
    }
    shown += text[i];
  }
  return shown;
}

}  // namespace

StaticWindow::StaticWindow(HWND__* parentWindow, int controlId, DWORD windowStyle, QWidget* parentWidget)
    : HWND__(parentWindow, controlId, windowStyle), m_label(new QLabel(parentWidget)) {
  m_label->setTextFormat(Qt::PlainText);
  m_label->setTextInteractionFlags(Qt::NoTextInteraction);
  m_label->setFocusPolicy(Qt::NoFocus);
  // The type is a number in the low bits, not a set of flags, so it is masked out and compared
  // whole.
  DWORD type = windowStyle & SS_TYPEMASK;
  Qt::Alignment horizontal = type == SS_CENTER ? Qt::AlignHCenter : type == SS_RIGHT ? Qt::AlignRight : Qt::AlignLeft;
  m_label->setAlignment(horizontal | Qt::AlignTop);
  m_label->setWordWrap(type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT);
  // Without SS_NOTIFY mouse input goes to the dialog underneath.
  if (!(windowStyle & SS_NOTIFY)) m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void StaticWindow::SetText(const std::string& text) {
  std::string shown = (style & SS_NOPREFIX) ? text : WithoutMnemonics(text);
  m_label->setText(QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size())));
}

void StaticWindow::SetIcon(HICON icon) {
  // A null or empty icon clears the label, including any text set before.
  if (icon == nullptr || icon->image.isNull()) {
    m_label->clear();
    return;
  }
  m_label->setPixmap(QPixmap::fromImage(icon->image));
  // An icon static takes the size of its icon.
  m_label->resize(icon->image.size());
}

}  // namespace platform::ui
