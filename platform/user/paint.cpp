// Painting: device contexts for WM_PAINT.
#include "platform/qt/gdi.h"
#include "platform/qt/window.h"
#include "platform/user/winuser.h"

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
  if (!platform::ui::IsLive(hwnd) || paint == nullptr) return NULL;
  HDC dc = platform::ui::OpenPaintContext(hwnd);
  paint->hdc = dc;
  paint->fErase = FALSE;
  // The paint rectangle is the whole client area, whatever part needs redrawing.
  GetClientRect(hwnd, &paint->rcPaint);
  return dc;
}

// Closes the context that BeginPaint stored in paint, so pass the same struct back; the window is
// ignored.
BOOL EndPaint(HWND, const PAINTSTRUCT* paint) {
  if (paint == nullptr || paint->hdc == nullptr) return FALSE;
  platform::ui::ClosePaintContext(paint->hdc);
  return TRUE;
}
