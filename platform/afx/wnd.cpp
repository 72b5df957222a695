#include "platform/afx/wnd.h"

#include "platform/qt/window.h"

CWnd::CWnd() : m_hWnd(NULL) {}

CWnd::~CWnd() {
  if (m_hWnd == NULL || !platform::ui::IsLive(m_hWnd) || m_hWnd->wnd != this) return;
  if (m_hWnd->parent == nullptr) {
    // The derived parts are gone already; only this class's own teardown applies.
    CWnd::DestroyWindow();
  } else {
    UnsubclassWindow();
  }
}

BOOL CWnd::DestroyWindow() {
  if (!platform::ui::IsLive(m_hWnd)) return FALSE;
  platform::ui::DestroyWindowTree(m_hWnd);
  return TRUE;
}

BOOL CWnd::SubclassWindow(HWND hWnd) {
  if (m_hWnd != NULL || !platform::ui::IsLive(hWnd) || hWnd->wnd != nullptr) return FALSE;
  hWnd->wnd = this;
  m_hWnd = hWnd;
  return TRUE;
}

HWND CWnd::UnsubclassWindow() {
  HWND hWnd = m_hWnd;
  if (platform::ui::IsLive(hWnd) && hWnd->wnd == this) hWnd->wnd = nullptr;
  m_hWnd = NULL;
  return hWnd;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (!platform::ui::IsLive(m_hWnd)) return 0;
  return m_hWnd->DefProc(message, wParam, lParam);
}
