// Points and rectangles in client pixels.
#pragma once

#include "platform/user/winuser.h"

class CPoint : public POINT {
 public:
  CPoint() : CPoint(0, 0) {}
  CPoint(int initX, int initY) {
    x = initX;
    y = initY;
  }
  // From a mouse message's lParam: signed x in the low word, y in the high word.
  explicit CPoint(LPARAM lParam) : CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)) {}
};

class CRect : public RECT {
 public:
  CRect() : CRect(0, 0, 0, 0) {}
  CRect(int l, int t, int r, int b) {
    left = l;
    top = t;
    right = r;
    bottom = b;
  }

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  operator LPRECT() { return this; }         // NOLINT(google-explicit-constructor)
  operator LPCRECT() const { return this; }  // NOLINT(google-explicit-constructor)
};
