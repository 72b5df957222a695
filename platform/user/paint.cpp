// Painting: device contexts for WM_PAINT and drawing icons.
#include <QPainter>

#include "platform/qt/gdi_objects.h"
#include "platform/qt/ui_state.h"
#include "platform/qt/window.h"
#include "platform/user/winuser.h"

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
  if (!platform::ui::IsLive(hwnd) || paint == nullptr) return NULL;
  auto* dc = new HDC__;
  dc->hwnd = hwnd;
  // A painter exists only inside the widget's paint event; elsewhere the
  // context draws nothing.
  if (hwnd->painting && hwnd->Widget() != nullptr) dc->painter = new QPainter(hwnd->Widget());
  paint->hdc = dc;
  paint->fErase = FALSE;
  GetClientRect(hwnd, &paint->rcPaint);
  return dc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* paint) {
  if (paint == nullptr || paint->hdc == nullptr) return FALSE;
  delete paint->hdc->painter;
  delete paint->hdc;
  return TRUE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
  auto& recorder = platform::ui::UiState::Get().drawIconRecorder;
  if (recorder) recorder(dc, x, y, icon);
  if (dc == nullptr || icon == nullptr) return FALSE;
  if (dc->painter != nullptr && !icon->image.isNull()) dc->painter->drawImage(x, y, icon->image);
  return TRUE;
}
