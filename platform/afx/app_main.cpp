// The layer's start-up code: the program's main. The program takes no command
// line, so Qt is handed only the program's name: options such as -style,
// -reverse or -platform can't change or stop the window. Qt's environment
// variables (QT_QPA_PLATFORM and the like) still apply.
#include <QApplication>

#include "platform/afx/winapp.h"
#include "platform/qt/ui_state.h"

int main(int argc, char** argv) {
  char fallbackName[] = "portlens";
  char* programName = argc > 0 && argv[0] != nullptr ? argv[0] : fallbackName;
  char* qtArgv[] = {programName, nullptr};
  int qtArgc = 1;
  int exitCode = 0;
  {
    QApplication application(qtArgc, qtArgv);
    QApplication::setQuitOnLastWindowClosed(false);
    exitCode = AfxWinMain(programName);
    platform::ui::UiState::Get().Shutdown();
  }
  return exitCode;
}
