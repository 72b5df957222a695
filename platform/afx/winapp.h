// The application object and the layer's start-up sequence.
#pragma once

#include <string>

#include "platform/afx/wnd.h"

class COccManager;

class CWinApp : public CCmdTarget {
 public:
  // Registers this object as the process's application object. A null name
  // leaves the name to the layer (the program's file name).
  explicit CWinApp(LPCSTR lpszAppName = NULL);
  ~CWinApp() override;

  virtual BOOL InitInstance();
  // The application's own message loop, then ExitInstance.
  virtual int Run();
  virtual int ExitInstance();

  // Only remembers the name; no settings are read or written anywhere.
  void SetRegistryKey(LPCSTR lpszRegistryKey);

  HICON LoadIcon(UINT nIDResource) const;

  // The layer's help command: says that no help is available.
  afx_msg void OnHelp();

  CWnd* m_pMainWnd;
  LPCSTR m_pszAppName;
  LPCSTR m_pszRegistryKey;

  // Gives the application its name from the program's path when it has none.
  void SetDefaultAppName(const char* programPath);

  DECLARE_MESSAGE_MAP()

 private:
  std::string m_strAppName;
  std::string m_strRegistryKey;
};

CWinApp* AfxGetApp();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
void AfxEnableControlContainer(COccManager* pOccManager = NULL);

// The start-up sequence, run once a QApplication exists: InitInstance; when
// it fails, destroy any main window left and ExitInstance; otherwise Run.
// Returns the process's exit code.
int AfxWinMain(const char* programPath);
