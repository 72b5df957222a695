// What icon, cursor and device-context handles stand for. Internal to the layer.
#pragma once

#include <QImage>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/types/window_types.h"

class QPainter;

// An icon (decoded image) or a stock cursor (a Qt shape). Handles from
// LoadIconA/LoadCursorA are shared and live as long as the layer.
struct HICON__ {
  QImage image;
  std::optional<Qt::CursorShape> cursorShape;
};

// A device context: the painter of one paint pass, or none outside painting
// (then drawing does nothing).
struct HDC__ {
  HWND hwnd = nullptr;
  QPainter* painter = nullptr;
};

namespace platform::ui {

// An icon from 32-bit ARGB pixels, row by row.
std::unique_ptr<HICON__> MakeIcon(const uint32_t* argb, int width, int height);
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
