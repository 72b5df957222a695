// The application object: runs the main dialog and ends the process when it
// closes.
#pragma once

#include "platform/afx/afxwin.h"

class CvantorApp : public CWinApp {
 public:
  CvantorApp();
  ~CvantorApp() override;

  DECLARE_MESSAGE_MAP()

 public:
  BOOL InitInstance() override;
};

extern CvantorApp theApp;
