#pragma once
// Dialog units to client pixels. The template's font (8 pt "MS Shell Dlg" at
// 96 dpi) gives base units of 6 x 13 pixels: a horizontal unit is a quarter
// of the base width, a vertical one an eighth of the base height, rounded like
// MulDiv. 419 x 258 units thus make 629 x 419 pixels.

namespace platform::res {

struct DialogBaseUnits {
  int x = 6;
  int y = 13;
};

struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
};

// round(number * numerator / denominator), halves away from zero; -1 when
// denominator is 0 or the result does not fit in an int, like MulDiv.
int MulDiv(int number, int numerator, int denominator);

int DialogUnitsToPixelsX(int dlu, DialogBaseUnits base = {});
int DialogUnitsToPixelsY(int dlu, DialogBaseUnits base = {});

// Like MapDialogRect: position and size of a template rectangle in pixels.
PixelRect MapDialogRect(int x, int y, int cx, int cy, DialogBaseUnits base = {});

}  // namespace platform::res
