// CWnd on real windows: binding a window to its object, and the window's own
// processing of what the message map leaves.
#include "platform/afx/wnd.h"

#include "platform/afx/window_binding_win32.h"

CWnd::~CWnd() {
  if (m_hWnd == NULL || platform::win32::BoundObject(m_hWnd) != this) return;
  if ((::GetWindowLongPtrA(m_hWnd, GWL_STYLE) & WS_CHILD) == 0) {
    // The derived parts are gone already; only this class's own teardown applies.
    CWnd::DestroyWindow();
  } else {
    UnsubclassWindow();
  }
}

BOOL CWnd::DestroyWindow() {
  if (m_hWnd == NULL || !::IsWindow(m_hWnd)) return FALSE;
  return ::DestroyWindow(m_hWnd);
}

BOOL CWnd::SubclassWindow(HWND hWnd) {
  if (m_hWnd != NULL || !platform::win32::BindWindow(hWnd, this)) return FALSE;
  m_hWnd = hWnd;
  return TRUE;
}

HWND CWnd::UnsubclassWindow() {
  HWND hWnd = m_hWnd;
  if (hWnd != NULL && platform::win32::BoundObject(hWnd) == this) platform::win32::UnbindWindow(hWnd);
  m_hWnd = NULL;
  return hWnd;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC replaced = platform::win32::ReplacedProc(m_hWnd);
  if (replaced == nullptr) return ::DefWindowProcA(m_hWnd, message, wParam, lParam);
  return ::CallWindowProcA(replaced, m_hWnd, message, wParam, lParam);
}
