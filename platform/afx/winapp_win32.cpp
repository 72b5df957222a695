// The application object on Windows: the system's message loop and message
// box, and the program module as instance and resource handle.
#include "platform/afx/winapp.h"

namespace {

constexpr const char* kNoHelpText = "No help is available for this program.";

}  // namespace

int CWinApp::Run() {
  MSG message;
  while (::GetMessageA(&message, NULL, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
  }
  return ExitInstance();
}

void CWinApp::OnHelp() {
  HWND owner = m_pMainWnd != NULL ? m_pMainWnd->m_hWnd : NULL;
  ::MessageBoxA(owner, kNoHelpText, m_pszAppName != NULL ? m_pszAppName : "", MB_OK | MB_ICONINFORMATION);
}

HINSTANCE AfxGetInstanceHandle() { return ::GetModuleHandleA(NULL); }

int AfxWinMain(const char* programPath) {
  CWinApp* app = AfxGetApp();
  if (app == nullptr) return -1;
  app->SetDefaultAppName(programPath);
  if (!app->InitInstance()) {
    if (app->m_pMainWnd != NULL) app->m_pMainWnd->DestroyWindow();
    return app->ExitInstance();
  }
  return app->Run();
}
