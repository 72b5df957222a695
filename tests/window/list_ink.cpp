/*
 * Counts dark and light pixels by gray level in a fixed rectangle of the shot.
 */
#include "list_ink.h"

#include <QImage>

namespace window_test {

ListInk MeasureListRows(const QImage& shot, int left, int top) {
  ListInk ink;
  for (int y = top + 30; y < top + 390; ++y) {
    for (int x = left + 12; x < left + 600; ++x) {
      if (!shot.valid(x, y)) continue;
      const int gray = qGray(shot.pixel(x, y));
      ++ink.area;
      // Grays from 96 to 200 count in area alone.
      if (gray < 96) ++ink.dark;
      if (gray > 200) ++ink.light;
    }
  }
  return ink;
}

}  // namespace window_test
