#include "platform/afx/winapp.h"

#include "platform/qt/desktop.h"
#include "platform/qt/ui_state.h"
#include "platform/qt/ui_switches.h"
#include "platform/qt/window.h"

namespace {

// The program's own module: what the instance handle names.
const char kProgramModule = 0;

constexpr const char* kNoHelpText = "No help is available for this program.";

// The process's application object (there is at most one).
CWinApp*& CurrentApp() {
  static CWinApp* app = nullptr;
  return app;
}

}  // namespace

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCSTR lpszAppName)
    : m_pMainWnd(NULL), m_pszAppName(NULL), m_pszRegistryKey(NULL) {
  if (lpszAppName != NULL) {
    m_strAppName = lpszAppName;
    m_pszAppName = m_strAppName.c_str();
  }
  CurrentApp() = this;
}

CWinApp::~CWinApp() {
  if (CurrentApp() == this) CurrentApp() = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::Run() {
  platform::ui::RunEventLoop();
  return ExitInstance();
}

int CWinApp::ExitInstance() { return 0; }

void CWinApp::SetRegistryKey(LPCSTR lpszRegistryKey) {
  m_strRegistryKey = lpszRegistryKey != NULL ? lpszRegistryKey : "";
  m_pszRegistryKey = m_strRegistryKey.c_str();
}

HICON CWinApp::LoadIcon(UINT nIDResource) const {
  return ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCE(nIDResource));
}

void CWinApp::OnHelp() {
  const auto& presenter = platform::ui::UiSwitches::Get().helpPresenter;
  const char* caption = m_pszAppName != NULL ? m_pszAppName : "";
  if (presenter) {
    presenter(caption, kNoHelpText);
    return;
  }
  platform::ui::ShowInformation(m_pMainWnd != NULL ? m_pMainWnd->m_hWnd : NULL, caption, kNoHelpText);
}

void CWinApp::SetDefaultAppName(const char* programPath) {
  if (m_pszAppName != NULL || programPath == nullptr) return;
  std::string name = programPath;
  size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  m_strAppName = name;
  m_pszAppName = m_strAppName.c_str();
}

CWinApp* AfxGetApp() { return CurrentApp(); }

HINSTANCE AfxGetInstanceHandle() {
  return reinterpret_cast<HINSTANCE>(const_cast<char*>(&kProgramModule));
}

HINSTANCE AfxGetResourceHandle() { return AfxGetInstanceHandle(); }

void AfxEnableControlContainer(COccManager*) {
  // No control sites are ever hosted; nothing to prepare.
}

int AfxWinMain(const char* programPath) {
  CWinApp* app = AfxGetApp();
  if (app == nullptr) return -1;
  platform::ui::UiState::Get().EnsureHooks();
  app->SetDefaultAppName(programPath);
  if (!app->InitInstance()) {
    if (app->m_pMainWnd != NULL) app->m_pMainWnd->DestroyWindow();
    return app->ExitInstance();
  }
  return app->Run();
}
