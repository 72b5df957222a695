/*
 * InitInstance spends the program's run inside one modal dialog, a stack object that m_pMainWnd
 * points to only while it lives, and returns FALSE to end the process.
 */
#include "app/vantor_app.h"

#include "ui/vantor_dlg.h"

BEGIN_MESSAGE_MAP(CvantorApp, CWinApp)
ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CvantorApp::CvantorApp() : CWinApp(NULL) {}

CvantorApp::~CvantorApp() {}

CvantorApp theApp;

BOOL CvantorApp::InitInstance() {
  CWinApp::InitInstance();
  AfxEnableControlContainer();
  SetRegistryKey("Local AppWizard-Generated Applications");
  {
    CvantorDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = NULL;
  }
  // No message loop of the application's own follows the dialog.
  return FALSE;
}
