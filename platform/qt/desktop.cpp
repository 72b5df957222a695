#include "platform/qt/desktop.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QScreen>
#include <QUrl>

#include "platform/qt/ui_state.h"
#include "platform/qt/window.h"

namespace platform::ui {

int RunDesktopApplication(char* programName, int (*body)(const char* programPath)) {
  char* qtArgv[] = {programName, nullptr};
  int qtArgc = 1;
  QApplication application(qtArgc, qtArgv);
  // On Wayland this is the window's app id, by which the desktop finds the
  // entry's name and icon; X11's WM_CLASS stays the program's name.
  QGuiApplication::setDesktopFileName(QStringLiteral(PORTLENS_DESKTOP_ID));
  QApplication::setQuitOnLastWindowClosed(false);
  int exitCode = body(programName);
  UiState::Get().Shutdown();
  return exitCode;
}

void RunEventLoop() { QApplication::exec(); }

void ScreenSize(int* width, int* height) {
  QScreen* screen = QGuiApplication::primaryScreen();
  *width = screen != nullptr ? screen->geometry().width() : 0;
  *height = screen != nullptr ? screen->geometry().height() : 0;
}

void ShowInformation(HWND owner, const char* caption, const char* text) {
  QWidget* parent = IsLive(owner) ? owner->Widget() : nullptr;
  QMessageBox box(QMessageBox::Information, QString::fromUtf8(caption), QString::fromUtf8(text), QMessageBox::Ok,
                  parent);
  // By default Qt guesses the format and would render text that looks like HTML as markup.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

OpenResult OpenWebAddress(const char* address) {
  QUrl url = QUrl::fromEncoded(QByteArray(address), QUrl::StrictMode);
  QString scheme = url.scheme();
  // A bare host name parses as a relative path and is refused. QUrl lower-cases the scheme, so
  // HTTPS passes too.
  if (!url.isValid() || url.isRelative() || (scheme != "https" && scheme != "http") || url.host().isEmpty()) {
    return OpenResult::kNotAnAddress;
  }
  return QDesktopServices::openUrl(url) ? OpenResult::kOpened : OpenResult::kNoOpener;
}

}  // namespace platform::ui
