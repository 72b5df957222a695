// Painting: device contexts for WM_PAINT and drawing icons.
#include "platform/qt/gdi.h"
#include "platform/qt/ui_switches.h"
#include "platform/qt/window.h"
#include "platform/user/winuser.h"

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
  if (!platform::ui::IsLive(hwnd) || paint == nullptr) return NULL;
  HDC dc = platform::ui::OpenPaintContext(hwnd);
  paint->hdc = dc;
  paint->fErase = FALSE;
  // The paint rectangle is the whole client area, not just the part that changed.
  GetClientRect(hwnd, &paint->rcPaint);
  return dc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* paint) {
  if (paint == nullptr || paint->hdc == nullptr) return FALSE;
  // The context is found through paint alone, so hdc must still be what BeginPaint stored.
  platform::ui::ClosePaintContext(paint->hdc);
  return TRUE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
  auto& recorder = platform::ui::UiSwitches::Get().drawIconRecorder;
  // Runs before the null checks, so the recorder also sees calls that draw nothing.
  if (recorder) recorder(dc, x, y, icon);
  if (dc == nullptr || icon == nullptr) return FALSE;
  platform::ui::DrawIconImage(dc, x, y, icon);
  return TRUE;
}
