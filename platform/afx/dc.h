// Device contexts: painting on a window.
#pragma once

#include "platform/afx/wnd.h"

class CDC {
 public:
  CDC() : m_hDC(NULL) {}
  virtual ~CDC() = default;

  HDC m_hDC;
  HDC GetSafeHdc() const { return m_hDC; }
  operator HDC() const { return m_hDC; }  // NOLINT(google-explicit-constructor)

  BOOL DrawIcon(int x, int y, HICON hIcon) { return ::DrawIcon(m_hDC, x, y, hIcon); }

 private:
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;
};

// Painting during WM_PAINT: BeginPaint on construction, EndPaint on destruction.
class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* pWnd);
  ~CPaintDC() override;

  PAINTSTRUCT m_ps;

 private:
  HWND m_hWnd;
};
