// The layer's start-up code: the program's main. The program takes no command
// line; the desktop gets only the program's name (Qt's environment variables,
// QT_QPA_PLATFORM and the like, still apply).
#include "platform/afx/winapp.h"
#include "platform/qt/desktop.h"

int main(int argc, char** argv) {
  char fallbackName[] = "portlens";
  char* programName = argc > 0 && argv[0] != nullptr ? argv[0] : fallbackName;
  return platform::ui::RunDesktopApplication(programName, &AfxWinMain);
}
