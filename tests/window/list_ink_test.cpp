// What counts as rows drawn in a screenshot's list.
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "list_ink.h"

namespace {

struct InkCase {
  const char* name;
  QColor background;
  QRect text;  // dark pixels drawn on it, relative to the client area
  bool drawn;
};

TEST(ListInk, TextOnALightListIsRows) {
  // The client area at (40, 50) in a 1024 x 768 shot.
  const int left = 40;
  const int top = 50;
  const InkCase cases[] = {
      {"text in the rows", Qt::white, QRect(20, 40, 100, 10), true},
      {"a few dark pixels only", Qt::white, QRect(20, 40, 10, 10), false},
      {"text in the header only", Qt::white, QRect(20, 5, 100, 20), false},
      {"text right of the rows", Qt::white, QRect(605, 40, 10, 300), false},
      {"an empty list", Qt::white, QRect(), false},
      {"dark all over", QColor(20, 20, 20), QRect(20, 40, 100, 10), false},
      {"dimmed", QColor(150, 150, 150), QRect(20, 40, 100, 10), false},
  };
  for (const InkCase& c : cases) {
    QImage shot(1024, 768, QImage::Format_RGB32);
    shot.fill(c.background);
    QPainter painter(&shot);
    painter.fillRect(c.text.translated(left, top), Qt::black);
    painter.end();
    const window_test::ListInk ink = window_test::MeasureListRows(shot, left, top);
    EXPECT_EQ(window_test::RowsDrawn(ink), c.drawn)
        << c.name << ": " << ink.dark << " dark and " << ink.light << " light of " << ink.area;
  }
}

TEST(ListInk, AShotTooSmallShowsNoRows) {
  QImage shot(200, 100, QImage::Format_RGB32);
  shot.fill(Qt::black);
  const window_test::ListInk ink = window_test::MeasureListRows(shot, 0, 0);
  EXPECT_EQ(ink.area, (200 - 12) * (100 - 30));  // only pixels inside the shot
  EXPECT_FALSE(window_test::RowsDrawn(ink));
  EXPECT_FALSE(window_test::RowsDrawn(window_test::MeasureListRows(QImage(), 0, 0)));
}

}  // namespace
