// The layer's start-up code on Windows: the program's WinMain. The program
// takes no command line.
#include "platform/afx/winapp.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // The list-view class must be registered before the dialog names it.
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_LISTVIEW_CLASSES};
  ::InitCommonControlsEx(&controls);
  char programPath[MAX_PATH] = "portlens";
  const DWORD length = ::GetModuleFileNameA(NULL, programPath, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) programPath[0] = '\0';
  return AfxWinMain(programPath[0] != '\0' ? programPath : "portlens");
}
