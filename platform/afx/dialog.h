// Dialogs built from a template resource and run modally.
#pragma once

#include "platform/afx/wnd.h"

namespace platform::ui {
class ModalLoop;
}

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = NULL);
  ~CDialog() override;

  // Creates the window from the template, runs WM_INITDIALOG, centres, shows
  // and activates it and runs a modal loop until EndDialog. Returns the
  // EndDialog value, or -1 when the window can't be created.
  virtual INT_PTR DoModal();
  void EndDialog(int nResult);

  virtual BOOL OnInitDialog();

  // Unhandled commands go on to the application object.
  BOOL OnCmdMsg(UINT nID, int nCode) override;

 protected:
  virtual void OnOK();
  virtual void OnCancel();
  LRESULT HandleInitDialog(WPARAM wParam, LPARAM lParam);

  UINT m_nIDHelp;
  LPCSTR m_lpszTemplateName;
  CWnd* m_pParentWnd;

  DECLARE_MESSAGE_MAP()

 private:
  INT_PTR m_nModalResult;
  platform::ui::ModalLoop* m_pModalLoop;
};
