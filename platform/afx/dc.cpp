/*
 * Holds a paint session open for the object's lifetime, calling EndPaint only if BeginPaint gave a
 * context.
 */
#include "platform/afx/dc.h"

CPaintDC::CPaintDC(CWnd* pWnd) : m_ps{}, m_hWnd(pWnd != nullptr ? pWnd->m_hWnd : NULL) {
  m_hDC = ::BeginPaint(m_hWnd, &m_ps);
}

CPaintDC::~CPaintDC() {
  if (m_hDC != NULL) ::EndPaint(m_hWnd, &m_ps);
}
