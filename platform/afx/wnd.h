// Windows as objects: message dispatch through message maps, default
// processing, and data exchange with a dialog's controls.
#pragma once

#include "platform/afx/cmdtarget.h"
#include "platform/afx/geometry.h"

class CDataExchange;

class CWnd : public CCmdTarget {
 public:
  CWnd();
  ~CWnd() override;

  HWND m_hWnd;
  operator HWND() const { return m_hWnd; }  // NOLINT(google-explicit-constructor)

  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer);
  BOOL KillTimer(UINT_PTR nIDEvent);
  BOOL IsIconic() const;
  void GetClientRect(LPRECT lpRect) const;
  virtual BOOL DestroyWindow();

  // Binds this object to an existing window, so that the window's messages
  // go through this object's message map first. Fails when either side is
  // already bound.
  BOOL SubclassWindow(HWND hWnd);
  HWND UnsubclassWindow();

  BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
  virtual void DoDataExchange(CDataExchange* pDX);

  // Entry from the window system: handles one message with it as the current
  // message, so that handlers can hand it on with Default().
  LRESULT DispatchToWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

 protected:
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult);
  // The backend's own processing of a message (the window class's behaviour).
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // Default processing of the message currently being handled.
  LRESULT Default();

  // Handlers a derived class names in its map; each hands the message on.
  afx_msg void OnPaint();
  afx_msg HCURSOR OnQueryDragIcon();
  afx_msg void OnActivateApp(BOOL bActive, DWORD dwThreadID);
  afx_msg void OnTimer(UINT_PTR nIDEvent);
  afx_msg void OnMouseMove(UINT nFlags, CPoint point);
  afx_msg void OnLButtonDown(UINT nFlags, CPoint point);

  DECLARE_MESSAGE_MAP()

 private:
  struct CurrentMessage {
    UINT message = WM_NULL;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
  };
  CurrentMessage m_current;
};

// Direction and owner of one data exchange between a dialog and its controls.
class CDataExchange {
 public:
  CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate) : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}

  BOOL m_bSaveAndValidate;
  CWnd* m_pDlgWnd;
};

// Binds rControl to the dialog's child window nIDC, once.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
