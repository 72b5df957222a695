// What a screenshot shows of the window's list: dark pixels (text) and light
// ones (the list's background) in the rows below its header.
#pragma once

class QImage;

namespace window_test {

struct ListInk {
  int dark = 0;
  int light = 0;
  int area = 0;
};

// left, top: the window's client area's upper-left corner in the shot.
ListInk MeasureListRows(const QImage& shot, int left, int top);

// Rows drawn: text on a list that is mostly background, so a shot that is
// dark all over (blank, or faded) doesn't pass for one with rows.
inline bool RowsDrawn(const ListInk& ink) { return ink.dark > 100 && ink.light * 2 > ink.area; }

}  // namespace window_test
