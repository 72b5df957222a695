/*
 * Answers LVM_ messages from the ListModel and the view's selection model, and reports Qt's
 * selection signals to the parent as LVN_ITEMCHANGED. DefProc is the way in: for all but four
 * messages it first has the model flush its kept-back deletions, then it picks the call that does
 * the work. Selected and focused are not stored here; ItemState reads them from the selection
 * model when asked. A state set by message therefore reaches the parent by the same road as one
 * set by the user: SetItemState alters the selection model, whose signals run OnSelectionChanged
 * and OnCurrentChanged.
 */
#include "platform/qt/list_window.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <algorithm>
#include <cstring>
#include <set>

namespace platform::ui {

namespace {
constexpr int kDefaultColumnWidth = 100;
}

// m_model is built with m_view as its parent, so m_view has to stay declared before it, and the
// view deletes the model.
ListWindow::ListWindow(HWND__* parentWindow, int controlId, DWORD windowStyle, QWidget* parentWidget)
    : HWND__(parentWindow, controlId, windowStyle),
      m_view(new ReportView(parentWidget)),
      m_model(new ListModel(m_view)) {
  m_view->setModel(m_model);
  m_view->SetListModel(m_model);
  m_view->setSortingEnabled(false);
  m_view->setWordWrap(false);
  m_view->setTextElideMode(Qt::ElideRight);
  m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_view->setSelectionMode((windowStyle & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                                         : QAbstractItemView::ExtendedSelection);
  m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  m_view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  m_view->setFrameShape((windowStyle & WS_BORDER) ? QFrame::Box : QFrame::NoFrame);
  m_view->setLineWidth(1);
  QHeaderView* header = m_view->horizontalHeader();
  header->setSectionsClickable(false);  // headings do nothing when clicked
  header->setSectionsMovable(false);
  header->setStretchLastSection(false);
  header->setDefaultSectionSize(kDefaultColumnWidth);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  // setModel creates the selection model, so the connections have to come after it; setting
  // another model later would leave them on the old one.
  QObject::connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, m_view,
                   [this](const QItemSelection& selected, const QItemSelection& deselected) {
                     OnSelectionChanged(selected, deselected);
                   });
  QObject::connect(
      m_view->selectionModel(), &QItemSelectionModel::currentChanged, m_view,
      [this](const QModelIndex& current, const QModelIndex& previous) { OnCurrentChanged(current, previous); });
}

UINT ListWindow::ItemState(int item) const {
  UINT state = 0;
  if (item < 0 || item >= m_model->ItemCount()) return state;
  if (m_view->selectionModel()->isRowSelected(item, QModelIndex())) state |= LVIS_SELECTED;
  if (m_view->selectionModel()->currentIndex().row() == item) state |= LVIS_FOCUSED;
  return state;
}

// Searches after start, so -1 begins at item 0 and passing back each result walks the matches:
// with 2 and 7 selected, start 2 gives 7. With neither flag set, wanted is 0 and the next item
// matches whatever its state.
int ListWindow::NextItem(int start, UINT flags) const {
  UINT wanted = 0;
  if (flags & LVNI_SELECTED) wanted |= LVIS_SELECTED;
  if (flags & LVNI_FOCUSED) wanted |= LVIS_FOCUSED;
  for (int item = std::max(start + 1, 0); item < m_model->ItemCount(); ++item) {
    if ((ItemState(item) & wanted) == wanted) return item;
  }
  return -1;
}

// Changes only the states named in stateMask. Item -1 selects or deselects every item, but is
// passed over for focus, which one row at most can hold.
BOOL ListWindow::SetItemState(int item, const LVITEMA* lvi) {
  if (lvi == nullptr || item < -1 || item >= m_model->ItemCount()) return FALSE;
  QItemSelectionModel* selection = m_view->selectionModel();
  if (lvi->stateMask & LVIS_SELECTED) {
    bool select = (lvi->state & LVIS_SELECTED) != 0;
    // Rows widens an index in column 0 to its whole row, which ItemState relies on, as
    // isRowSelected wants the full row selected. The command holds no Clear, so other rows keep
    // their selection.
    QItemSelectionModel::SelectionFlags command =
        (select ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) | QItemSelectionModel::Rows;
    if (item == -1) {
      if (m_model->ItemCount() > 0) {
        QItemSelection all(m_model->index(0, 0), m_model->index(m_model->ItemCount() - 1, 0));
        selection->select(all, command);
      }
    } else {
      selection->select(m_model->index(item, 0), command);
    }
  }
  if ((lvi->stateMask & LVIS_FOCUSED) && item >= 0) {
    if (lvi->state & LVIS_FOCUSED) {
      // NoUpdate moves the focus and leaves the selection alone.
      selection->setCurrentIndex(m_model->index(item, 0), QItemSelectionModel::NoUpdate);
    } else if (selection->currentIndex().row() == item) {
      selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
  }
  return TRUE;
}

void ListWindow::NotifyStateChange(int item, UINT newState, UINT oldState) {
  if (!IsLive(this) || parent == nullptr || newState == oldState) return;
  NMLISTVIEW notice{};
  notice.hdr.hwndFrom = this;
  notice.hdr.idFrom = static_cast<UINT_PTR>(id);
  notice.hdr.code = LVN_ITEMCHANGED;
  notice.iItem = item;
  notice.iSubItem = 0;
  notice.uNewState = newState;
  notice.uOldState = oldState;
  notice.uChanged = LVIF_STATE;
  // The parent gets a pointer to a local, good only until Deliver returns.
  Deliver(parent, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&notice));
}

void ListWindow::OnSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
  // Qt reports ranges of cells, and one row may lie in several; the set names each row once, in
  // ascending order.
  auto rowsOf = [](const QItemSelection& ranges) {
    std::set<int> rows;
    for (const QItemSelectionRange& range : ranges) {
      for (int row = range.top(); row <= range.bottom(); ++row) rows.insert(row);
    }
    return rows;
  };
  for (int row : rowsOf(selected)) {
    UINT now = ItemState(row);
    // The old state is worked out, not remembered: a focused row just selected has 3 now (focused
    // 1, selected 2) and 1 before. If the row is no longer selected by this time, both are equal
    // and no notice goes out.
    NotifyStateChange(row, now, now & ~static_cast<UINT>(LVIS_SELECTED));
  }
  for (int row : rowsOf(deselected)) {
    UINT now = ItemState(row);
    NotifyStateChange(row, now, now | LVIS_SELECTED);
  }
}

void ListWindow::OnCurrentChanged(const QModelIndex& current, const QModelIndex& previous) {
  // Focus belongs to the row, so a move between cells of one row is no change. An invalid index
  // has row -1, which lets the first focus through. On a move from row 2 to row 5, row 2 reports
  // its loss first.
  if (previous.isValid() && previous.row() != current.row()) {
    UINT now = ItemState(previous.row());
    NotifyStateChange(previous.row(), now, now | LVIS_FOCUSED);
  }
  if (current.isValid() && previous.row() != current.row()) {
    UINT now = ItemState(current.row());
    NotifyStateChange(current.row(), now, now & ~static_cast<UINT>(LVIS_FOCUSED));
  }
}

LRESULT ListWindow::InsertColumn(int index, const LVCOLUMNA* column) {
  if (column == nullptr) return -1;
  const char* heading = (column->mask & LVCF_TEXT) ? column->pszText : "";
  int format = (column->mask & LVCF_FMT) ? column->fmt : LVCFMT_LEFT;
  int subItem = (column->mask & LVCF_SUBITEM) ? column->iSubItem : index;
  int at = m_model->InsertColumn(index, heading, format, subItem);
  // The header has the section to resize only once the model has inserted the column.
  if (at >= 0 && (column->mask & LVCF_WIDTH) && column->cx >= 0)
    m_view->horizontalHeader()->resizeSection(at, column->cx);
  return at;
}

LRESULT ListWindow::GetColumn(int index, LVCOLUMNA* column) const {
  const ListModel::Column* c = m_model->ColumnAt(index);
  if (c == nullptr || column == nullptr) return FALSE;
  if (column->mask & LVCF_FMT) column->fmt = c->format;
  if (column->mask & LVCF_WIDTH) column->cx = m_view->horizontalHeader()->sectionSize(index);
  if (column->mask & LVCF_SUBITEM) column->iSubItem = c->subItem;
  if ((column->mask & LVCF_TEXT) && column->pszText != nullptr && column->cchTextMax > 0) {
    // cchTextMax counts the zero byte: a 7-byte heading with room for 5 gives 4 bytes and the
    // zero.
    size_t n = std::min(c->heading.size(), static_cast<size_t>(column->cchTextMax - 1));
    std::memcpy(column->pszText, c->heading.data(), n);
    column->pszText[n] = '\0';
  }
  return TRUE;
}

LRESULT ListWindow::GetItemText(int item, LVITEMA* lvi) const {
  if (lvi == nullptr || lvi->pszText == nullptr || lvi->cchTextMax <= 0) return 0;
  std::string_view text;
  const bool known = m_model->ItemText(item, lvi->iSubItem, &text);
  size_t n = known ? std::min(text.size(), static_cast<size_t>(lvi->cchTextMax - 1)) : 0;
  if (n > 0) std::memcpy(lvi->pszText, text.data(), n);
  // An unknown cell ends here too, with n at 0: the caller can't tell it from an empty one.
  lvi->pszText[n] = '\0';
  return static_cast<LRESULT>(n);
}

LRESULT ListWindow::DefProc(UINT message, WPARAM wParam, LPARAM lParam) {
  int item = static_cast<int>(static_cast<INT_PTR>(wParam));
  // Only these leave the view's rows alone; the others see them as the
  // items are.
  if (message != LVM_SETITEMTEXTA && message != LVM_GETITEMTEXTA && message != LVM_GETITEMCOUNT &&
      message != LVM_DELETEITEM)
    m_model->FlushRemovals();
  switch (message) {
    case LVM_GETITEMCOUNT:
      return m_model->ItemCount();
    case LVM_INSERTITEMA: {
      auto* lvi = reinterpret_cast<const LVITEMA*>(lParam);
      if (lvi == nullptr || lvi->iSubItem != 0) return -1;
      return m_model->InsertItem(lvi->iItem, (lvi->mask & LVIF_TEXT) ? lvi->pszText : nullptr);
    }
    case LVM_SETITEMTEXTA: {
      auto* lvi = reinterpret_cast<const LVITEMA*>(lParam);
      return lvi != nullptr && m_model->SetItemText(item, lvi->iSubItem, lvi->pszText);
    }
    case LVM_GETITEMTEXTA:
      return GetItemText(item, reinterpret_cast<LVITEMA*>(lParam));
    case LVM_DELETEITEM:
      // A list shrinking from the end reaches the view as one removal. An
      // item selected or focused goes at once: the view's change of
      // selection is reported while the deletion is made.
      if (item >= 0 && item == m_model->ItemCount() - 1 && ItemState(item) == 0) return m_model->DeleteLastItemLater();
      // Any other item is removed from the view at once; DeleteItem does the flush that this
      // message skipped above.
      return m_model->DeleteItem(item);
    case LVM_INSERTCOLUMNA:
      return InsertColumn(item, reinterpret_cast<const LVCOLUMNA*>(lParam));
    case LVM_GETCOLUMNA:
      return GetColumn(item, reinterpret_cast<LVCOLUMNA*>(lParam));
    case LVM_GETNEXTITEM:
      return NextItem(item, static_cast<UINT>(lParam));
    case LVM_SETITEMSTATE:
      return SetItemState(item, reinterpret_cast<const LVITEMA*>(lParam));
    case LVM_GETTOPINDEX: {
      QModelIndex top = m_view->indexAt(QPoint(0, 0));
      // An empty list has no index at that corner and answers 0.
      return top.isValid() ? top.row() : 0;
    }
    case LVM_ENSUREVISIBLE:
      if (item < 0 || item >= m_model->ItemCount()) return FALSE;
      m_view->scrollTo(m_model->index(item, 0), QAbstractItemView::EnsureVisible);
      return TRUE;
    default:
      return HWND__::DefProc(message, wParam, lParam);
  }
}

}  // namespace platform::ui
