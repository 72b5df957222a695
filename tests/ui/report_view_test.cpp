// The list's view: Left and Right scroll rather than move between cells, and
// the focus frame spans the whole current row.
#include "platform/qt/report_view.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

#include "platform/qt/list_model.h"

namespace {

using platform::ui::ListModel;
using platform::ui::ReportView;

class ReportViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int column = 0; column < 4; ++column) model.InsertColumn(column, "Heading", 0, column);
    for (int row = 0; row < 6; ++row) {
      model.InsertItem(row, "item");
      // Column 1 stays empty, so only a frame can put ink there.
      for (int column = 2; column < 4; ++column) model.SetItemText(row, column, "text");
    }
    view.setModel(&model);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.horizontalHeader()->setDefaultSectionSize(120);
    view.resize(200, 150);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Current but not selected, so that only the focus frame marks it.
    view.selectionModel()->setCurrentIndex(model.index(2, 0), QItemSelectionModel::NoUpdate);
  }
  ListModel model{nullptr};
  ReportView view{nullptr};
};

TEST_F(ReportViewTest, LeftAndRightScrollAndKeepTheCurrentCell) {
  QScrollBar* bar = view.horizontalScrollBar();
  ASSERT_GT(bar->maximum(), 0) << "the columns are wider than the view";
  QTest::keyClick(&view, Qt::Key_Right);
  EXPECT_GT(bar->value(), 0);
  EXPECT_EQ(view.currentIndex(), model.index(2, 0));
  QTest::keyClick(&view, Qt::Key_Left);
  EXPECT_EQ(bar->value(), 0);
  EXPECT_EQ(view.currentIndex(), model.index(2, 0));
  QTest::keyClick(&view, Qt::Key_Down);
  EXPECT_EQ(view.currentIndex().row(), 3) << "Up and Down still move between rows";
}

// The frame runs along the current row's top edge beyond its first cell, and
// nowhere along another row's.
TEST_F(ReportViewTest, FocusFramesTheWholeCurrentRow) {
  view.activateWindow();
  view.setFocus();
  if (!view.hasFocus()) GTEST_SKIP() << "the platform gives no focus";
  const QImage image = view.viewport()->grab().toImage();
  const QRect current = view.visualRect(model.index(2, 1));
  const QRect other = view.visualRect(model.index(4, 1));
  const QColor base = view.palette().color(QPalette::Base);
  const int right = std::min(current.right(), image.width() - 1) - 4;  // the cell runs past the view
  auto inkAlongTop = [&](const QRect& cell) {
    int ink = 0;
    for (int x = cell.left() + 4; x < right; ++x) {
      for (int y = cell.top(); y <= cell.top() + 1; ++y) ink += image.pixelColor(x, y) != base;
    }
    return ink;
  };
  ASSERT_GT(right - current.left(), 40);
  EXPECT_GT(inkAlongTop(current), (right - current.left() - 4) / 2) << "second column of the current row";
  EXPECT_EQ(inkAlongTop(other), 0);
}

}  // namespace
