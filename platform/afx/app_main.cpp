// The layer's start-up code: the program's main. Command-line arguments are
// left to Qt; the application never sees them.
#include <QApplication>

#include "platform/afx/winapp.h"
#include "platform/qt/ui_state.h"

int main(int argc, char** argv) {
  int exitCode = 0;
  {
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    exitCode = AfxWinMain(argc > 0 ? argv[0] : nullptr);
    platform::ui::UiState::Get().Shutdown();
  }
  return exitCode;
}
