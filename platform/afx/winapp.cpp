#include "platform/afx/winapp.h"

#include <QApplication>
#include <QMessageBox>

#include "platform/qt/ui_state.h"
#include "platform/qt/window.h"

namespace {

// The program's own module: what the instance handle names.
const char kProgramModule = 0;

constexpr const char* kNoHelpText = "No help is available for this program.";

}  // namespace

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCSTR lpszAppName)
    : m_pMainWnd(NULL), m_pszAppName(NULL), m_pszRegistryKey(NULL) {
  if (lpszAppName != NULL) {
    m_strAppName = lpszAppName;
    m_pszAppName = m_strAppName.c_str();
  }
  platform::ui::UiState::Get().app = this;
}

CWinApp::~CWinApp() {
  platform::ui::UiState& state = platform::ui::UiState::Get();
  if (state.app == this) state.app = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::Run() {
  QApplication::exec();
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
  platform::ui::UiState& state = platform::ui::UiState::Get();
  const char* caption = m_pszAppName != NULL ? m_pszAppName : "";
  if (state.helpPresenter) {
    state.helpPresenter(caption, kNoHelpText);
    return;
  }
  QWidget* parent = m_pMainWnd != NULL && platform::ui::IsLive(m_pMainWnd->m_hWnd) ? m_pMainWnd->m_hWnd->Widget() : nullptr;
  QMessageBox box(QMessageBox::Information, QString::fromUtf8(caption), QString::fromUtf8(kNoHelpText),
                  QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.exec();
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

CWinApp* AfxGetApp() { return platform::ui::UiState::Get().app; }

CWnd* AfxGetMainWnd() {
  CWinApp* app = AfxGetApp();
  return app != nullptr ? app->m_pMainWnd : nullptr;
}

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
