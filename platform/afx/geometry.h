// Points and rectangles in client pixels.
#pragma once

#include "platform/user/winuser.h"

class CPoint : public POINT {
 public:
  CPoint() : POINT{0, 0} {}
  CPoint(int initX, int initY) : POINT{initX, initY} {}
  // From a mouse message's lParam: signed x in the low word, y in the high word.
  explicit CPoint(LPARAM lParam) : POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)} {}
};

class CRect : public RECT {
 public:
  CRect() : RECT{0, 0, 0, 0} {}
  CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  operator LPRECT() { return this; }              // NOLINT(google-explicit-constructor)
  operator LPCRECT() const { return this; }       // NOLINT(google-explicit-constructor)
};
