// Icon, cursor and device-context handles as the window API uses them. What
// a handle holds is the Qt backend's own (gdi_objects.h), so nothing above
// the backend sees Qt. Internal to the layer.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/types/window_types.h"

namespace platform::ui {

struct IconDeleter {
  void operator()(HICON__* icon) const;
};
using IconPtr = std::unique_ptr<HICON__, IconDeleter>;

// An icon from 32-bit ARGB pixels, row by row.
IconPtr MakeIcon(const uint32_t* argb, int width, int height);
// The shared handle of a stock cursor by its number; null for a number with
// no cursor.
HCURSOR StockCursor(uint16_t id);
// Shows cursor (null: none) over the window the mouse is in.
void ShowCursorShape(HCURSOR cursor);

// A device context for painting hwnd, and its end.
HDC OpenPaintContext(HWND hwnd);
void ClosePaintContext(HDC dc);
void DrawIconImage(HDC dc, int x, int y, HICON icon);

}  // namespace platform::ui
