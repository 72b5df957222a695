// What icon, cursor and device-context handles stand for. Internal to the
// Qt backend.
#pragma once

#include <QImage>
#include <optional>

#include "platform/qt/gdi.h"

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
