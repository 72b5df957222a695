// The view of a report list: a table of rows of one height, without grid or
// row headings. Unlike a tree view it keeps nothing per row, which matters
// at tens of thousands of rows. Like the platform's list it shows focus on
// the whole current row, and Left and Right scroll instead of moving between
// cells. Internal to the layer.
#pragma once

#include <QTableView>

namespace platform::ui {

class ListModel;

class ReportView : public QTableView {
 public:
  explicit ReportView(QWidget* parent);

  // The model whose kept-back deletions reach the view before any event
  // does, so that nothing the user does lands on a deleted row.
  void SetListModel(ListModel* model) { m_list = model; }

 protected:
  bool event(QEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  ListModel* m_list = nullptr;
};

}  // namespace platform::ui
