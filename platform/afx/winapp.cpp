// The application object on the window services: their event loop and
// message box, and the program module as instance and resource handle.
#include "platform/afx/winapp.h"

#include "platform/qt/desktop.h"
#include "platform/qt/ui_state.h"
#include "platform/qt/window.h"

namespace {

// The program's own module: what the instance handle names.
const char kProgramModule = 0;

constexpr const char* kNoHelpText = "No help is available for this program.";

}  // namespace

int CWinApp::Run() {
  platform::ui::RunEventLoop();
  return ExitInstance();
}

void CWinApp::OnHelp() {
  const char* caption = m_pszAppName != NULL ? m_pszAppName : "";
  platform::ui::ShowInformation(m_pMainWnd != NULL ? m_pMainWnd->m_hWnd : NULL, caption, kNoHelpText);
}

HINSTANCE AfxGetInstanceHandle() { return reinterpret_cast<HINSTANCE>(const_cast<char*>(&kProgramModule)); }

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
