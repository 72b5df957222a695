/*
 * Stores the list's cells and columns and tells the Qt view of changes, holding back two kinds of
 * news until control returns to the event loop: changed cell texts and items deleted from the end.
 * Callers see both at once, because their reads go by m_items and m_rows; the view lags, because
 * it is told of m_shown rows. MarkChanged and DeleteLastItemLater queue a flush event, which
 * event() passes to FlushChanges. Until then m_items holds m_shown rows, of which the first m_rows
 * still count.
 */
#include "platform/qt/list_model.h"

#include <QCoreApplication>
#include <QEvent>
#include <algorithm>

#include "platform/qt/display_text.h"
#include "platform/types/window_types.h"

namespace platform::ui {
namespace {

// Posted to the model to emit the gathered cell changes once per turn of the
// event loop.
const QEvent::Type kFlushEvent = static_cast<QEvent::Type>(QEvent::User + 1);

}  // namespace

const ListModel::Column* ListModel::ColumnAt(int index) const {
  if (index < 0 || index >= ColumnCount()) return nullptr;
  return &m_columns[static_cast<size_t>(index)];
}

int ListModel::InsertColumn(int index, const char* heading, int format, int subItem) {
  if (index < 0 || subItem < 0) return -1;
  FlushRemovals();
  index = std::min(index, ColumnCount());
  // Existing cells keep their sub-item numbers; the new ones read as empty.
  m_stride = std::max(m_stride, static_cast<size_t>(subItem) + 1);
  beginInsertColumns(QModelIndex(), index, index);
  m_columns.insert(m_columns.begin() + index, Column{heading != nullptr ? heading : "", format, subItem});
  endInsertColumns();
  return index;
}

int ListModel::InsertItem(int index, const char* text) {
  if (index < 0) return -1;
  FlushRemovals();
  // m_place is an offset into one row's block. Once rows shift, the same item number names another
  // row, whose cells start elsewhere.
  m_placeItem = -1;
  index = std::min(index, m_rows);
  ListRow item;
  if (text != nullptr && text != LPSTR_TEXTCALLBACKA) item.SetCell(0, text);
  beginInsertRows(QModelIndex(), index, index);
  m_items.insert(m_items.begin() + index, std::move(item));
  ++m_rows;
  ++m_shown;
  endInsertRows();
  return index;
}

// Goes by m_rows, so an item deleted but still shown is refused already. Columns showing cells 0
// and 4 make m_stride 5, so cell 3 is accepted though no column shows it.
bool ListModel::IsCell(int item, int subItem) const {
  return item >= 0 && item < m_rows && subItem >= 0 && static_cast<size_t>(subItem) < m_stride;
}

bool ListModel::SetItemText(int item, int subItem, const char* text) {
  if (!IsCell(item, subItem)) return false;
  if (text == LPSTR_TEXTCALLBACKA || text == nullptr) text = "";
  if (item != m_placeItem) {
    m_placeItem = item;
    m_place = ListRow::Place();
  }
  if (!m_items[static_cast<size_t>(item)].SetCell(static_cast<size_t>(subItem), text, &m_place)) return true;
  // A column need not stand at its sub-item's number, and several may show the same cell, so all
  // are searched.
  for (int column = 0; column < ColumnCount(); ++column) {
    if (m_columns[static_cast<size_t>(column)].subItem == subItem) MarkChanged(item, column);
  }
  return true;
}

// The text returned points into the row's own block: it is good only until that row is next
// written or removed.
bool ListModel::ItemText(int item, int subItem, std::string_view* text) const {
  if (!IsCell(item, subItem)) return false;
  *text = m_items[static_cast<size_t>(item)].Cell(static_cast<size_t>(subItem));
  return true;
}

bool ListModel::DeleteItem(int item) {
  if (item < 0 || item >= m_rows) return false;
  FlushRemovals();
  m_placeItem = -1;
  beginRemoveRows(QModelIndex(), item, item);
  m_items.erase(m_items.begin() + item);
  --m_rows;
  --m_shown;
  endRemoveRows();
  return true;
}

// Only m_rows drops here. Three calls on 5 shown items leave m_rows at 2 and m_shown at 5, and the
// flush then removes rows 2 to 4 in one step.
bool ListModel::DeleteLastItemLater() {
  if (m_rows == 0) return false;
  --m_rows;
  m_placeItem = -1;
  QueueFlush();
  return true;
}

void ListModel::FlushRemovals() {
  // The view may take events while it hears of the removal.
  if (m_shown == m_rows || m_removing) return;
  // Events reaching ReportView call this method again while m_shown is still the larger; without
  // the flag the same rows would be announced twice.
  m_removing = true;
  beginRemoveRows(QModelIndex(), m_rows, m_shown - 1);
  m_items.erase(m_items.begin() + m_rows, m_items.end());
  m_shown = m_rows;
  endRemoveRows();
  m_removing = false;
}

// Grows one rectangle round the changed cells: (2,1) and then (9,3) give rows 2 to 9 and columns 1
// to 3, the cells between included.
void ListModel::MarkChanged(int row, int column) {
  if (!m_dirty) {
    m_dirty = true;
    m_dirtyTop = m_dirtyBottom = row;
    m_dirtyLeft = m_dirtyRight = column;
  } else {
    m_dirtyTop = std::min(m_dirtyTop, row);
    m_dirtyBottom = std::max(m_dirtyBottom, row);
    m_dirtyLeft = std::min(m_dirtyLeft, column);
    m_dirtyRight = std::max(m_dirtyRight, column);
  }
  QueueFlush();
}

void ListModel::QueueFlush() {
  if (m_flushQueued) return;
  m_flushQueued = true;
  // The event loop owns the posted event and deletes it once delivered.
  QCoreApplication::postEvent(this, new QEvent(kFlushEvent));
}

void ListModel::FlushChanges() {
  // Cleared first, so that a change made by a slot during the flush posts an event of its own.
  m_flushQueued = false;
  FlushRemovals();
  if (!m_dirty) return;
  m_dirty = false;
  // Items deleted since the change was noted are gone from the view already.
  int bottom = std::min(m_dirtyBottom, m_rows - 1);
  int right = std::min(m_dirtyRight, ColumnCount() - 1);
  // A change in row 9 of a list since cut to 4 rows has bottom 3, above its top, and nothing is
  // emitted.
  if (m_dirtyTop > bottom || m_dirtyLeft > right) return;
  emit dataChanged(index(m_dirtyTop, m_dirtyLeft), index(bottom, right), {Qt::DisplayRole});
}

bool ListModel::event(QEvent* e) {
  if (e->type() != kFlushEvent) return QAbstractTableModel::event(e);
  FlushChanges();
  return true;
}

// The view must go on counting deleted rows until beginRemoveRows announces them, hence m_shown
// and not m_rows.
int ListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_shown; }

int ListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount(); }

QVariant ListModel::Alignment(int column) const {
  const Column* c = ColumnAt(column);
  int format = c != nullptr ? (c->format & 3) : LVCFMT_LEFT;
  Qt::Alignment horizontal = format == LVCFMT_RIGHT    ? Qt::AlignRight
                             : format == LVCFMT_CENTER ? Qt::AlignHCenter
                                                       : Qt::AlignLeft;
  return QVariant::fromValue(horizontal | Qt::AlignVCenter);
}

QVariant ListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= m_shown || index.column() >= ColumnCount()) return QVariant();
  if (role == Qt::DisplayRole) {
    // An item deleted but still shown shows what it held.
    const size_t subItem = static_cast<size_t>(m_columns[static_cast<size_t>(index.column())].subItem);
    if (subItem >= m_stride) return QString();
    std::string_view text = m_items[static_cast<size_t>(index.row())].Cell(subItem);
    return DisplayText(text.data(), text.size());
  }
  if (role == Qt::TextAlignmentRole) return Alignment(index.column());
  return QVariant();
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  const Column* column = orientation == Qt::Horizontal ? ColumnAt(section) : nullptr;
  if (column == nullptr) return QVariant();
  if (role == Qt::DisplayRole) return DisplayText(column->heading.data(), column->heading.size());
  if (role == Qt::TextAlignmentRole) return Alignment(section);
  return QVariant();
}

Qt::ItemFlags ListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

}  // namespace platform::ui
