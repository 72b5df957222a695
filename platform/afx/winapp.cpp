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

int CWinApp::Run() {
  QApplication::exec();
  return ExitInstance();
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

CWinApp* AfxGetApp() { return platform::ui::UiState::Get().app; }

HINSTANCE AfxGetInstanceHandle() {
  return reinterpret_cast<HINSTANCE>(const_cast<char*>(&kProgramModule));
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
