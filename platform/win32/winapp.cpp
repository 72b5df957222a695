// The application object on Windows: the process's one CWinApp, the system's
// message loop, and the program module as instance and resource handle.
#include "platform/afx/winapp.h"

namespace {

constexpr const char* kNoHelpText = "No help is available for this program.";

// The object the program registers by constructing it; MFC keeps it the same
// way, in the module's state.
CWinApp*& RegisteredApp() {
  static CWinApp* app = nullptr;
  return app;
}

}  // namespace

CWinApp::CWinApp(LPCSTR lpszAppName) : m_pMainWnd(NULL), m_pszAppName(NULL), m_pszRegistryKey(NULL) {
  if (lpszAppName != NULL) {
    m_strAppName = lpszAppName;
    m_pszAppName = m_strAppName.c_str();
  }
  RegisteredApp() = this;
}

CWinApp::~CWinApp() {
  if (RegisteredApp() == this) RegisteredApp() = nullptr;
}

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

CWinApp* AfxGetApp() { return RegisteredApp(); }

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
