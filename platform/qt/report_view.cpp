/*
 * Shows the list as a plain table and has the model remove its deleted rows before an event is
 * handled. Both event and viewportEvent flush, because a scroll area gets its viewport's painting
 * and mouse events through the second and its own, such as keys, through the first. The delegate
 * takes the focus mark off single cells, and paintEvent then frames the whole current row.
 */
#include "platform/qt/report_view.h"

#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionFocusRect>
#include <QStyledItemDelegate>

#include "platform/qt/list_model.h"

namespace platform::ui {
namespace {

// Cells draw no focus of their own: the view frames the whole row.
class RowFocusDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->state &= ~QStyle::State_HasFocus;
  }
};

}  // namespace

ReportView::ReportView(QWidget* parent) : QTableView(parent) {
  setItemDelegate(new RowFocusDelegate(this));
  setShowGrid(false);
  setCornerButtonEnabled(false);
  QHeaderView* rows = verticalHeader();
  rows->hide();
  rows->setSectionResizeMode(QHeaderView::Fixed);
  // Takes away the style's own minimum, which could be taller than a line of text.
  rows->setMinimumSectionSize(1);
  // The row pitch a tree view gives one line of text.
  rows->setDefaultSectionSize(fontMetrics().height());
  horizontalHeader()->setHighlightSections(false);
}

bool ReportView::event(QEvent* event) {
  // The pointer is null until SetListModel is called, and events may come before that.
  if (m_list != nullptr) m_list->FlushRemovals();
  return QTableView::event(event);
}

bool ReportView::viewportEvent(QEvent* event) {
  if (m_list != nullptr) m_list->FlushRemovals();
  return QTableView::viewportEvent(event);
}

QModelIndex ReportView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  if (action == MoveLeft || action == MoveRight) {
    QScrollBar* bar = horizontalScrollBar();
    bar->setValue(bar->value() + (action == MoveLeft ? -bar->singleStep() : bar->singleStep()));
    // Returning the same index keeps the current row where it is; setValue holds the bar within
    // its range.
    return currentIndex();
  }
  return QTableView::moveCursor(action, modifiers);
}

void ReportView::paintEvent(QPaintEvent* event) {
  QTableView::paintEvent(event);
  const QModelIndex current = currentIndex();
  if (!hasFocus() || !current.isValid() || model() == nullptr || model()->columnCount() == 0) return;
  const QRect first = visualRect(model()->index(current.row(), 0));
  const QRect last = visualRect(model()->index(current.row(), model()->columnCount() - 1));
  // As item views frame a focused item.
  QStyleOptionFocusRect option;
  option.initFrom(this);
  option.state |= QStyle::State_KeyboardFocusChange | QStyle::State_HasFocus;
  option.rect = first.united(last);
  const bool selected = selectionModel() != nullptr && selectionModel()->isRowSelected(current.row(), QModelIndex());
  option.backgroundColor = palette().color(selected ? QPalette::Highlight : QPalette::Window);
  // visualRect answers in viewport coordinates, so the painter has to be on the viewport; drawing
  // after the cells puts the frame on top.
  QPainter painter(viewport());
  style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

}  // namespace platform::ui
