// The report list's items and columns, as narrow text exactly as given, and
// their Qt model. Each item keeps its cells packed in one block (ListRow);
// the view sees them decoded for display only. Internal to the layer.
#pragma once

#include <QAbstractTableModel>
#include <string>
#include <string_view>
#include <vector>

#include "platform/qt/list_row.h"

namespace platform::ui {

class ListModel : public QAbstractTableModel {
 public:
  struct Column {
    std::string heading;
    int format = 0;   // LVCFMT_*
    int subItem = 0;  // which cell of an item the column shows
  };

  explicit ListModel(QObject* parent) : QAbstractTableModel(parent) {}

  int ItemCount() const { return m_rows; }
  int ColumnCount() const { return static_cast<int>(m_columns.size()); }
  const Column* ColumnAt(int index) const;

  // Index of the new column or item (clamped to the end), or -1.
  int InsertColumn(int index, const char* heading, int format, int subItem);
  int InsertItem(int index, const char* text);
  bool SetItemText(int item, int subItem, const char* text);
  // The stored text; false when there is no such cell.
  bool ItemText(int item, int subItem, std::string_view* text) const;
  bool DeleteItem(int item);
  // Deletes the last item for every caller at once, and for the view with
  // the others deleted so in this turn of the event loop, as one removal:
  // a view pays for each removal by its rows. False when there is none.
  bool DeleteLastItemLater();
  // Tells the view of the deletions kept back; anything that shows the view
  // rows or changes them calls it first.
  void FlushRemovals();

  // Emits the changes of cell texts gathered since the last call as one
  // dataChanged. Runs by itself when control returns to the event loop.
  void FlushChanges();

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 protected:
  bool event(QEvent* e) override;

 private:
  bool IsCell(int item, int subItem) const;
  void MarkChanged(int row, int column);
  void QueueFlush();
  QVariant Alignment(int column) const;

  std::vector<Column> m_columns;
  std::vector<ListRow> m_items;
  size_t m_stride = 1;  // cells per item: at least one (the item's own text)
  int m_rows = 0;
  // The items the view knows: m_rows and those deleted but not yet removed
  // from the view, which m_items holds until then.
  int m_shown = 0;
  bool m_removing = false;

  // Where the next cell of the item written last starts: the list control
  // sets an item's cells one after another. Any change of the items
  // forgets it.
  int m_placeItem = -1;
  ListRow::Place m_place;

  bool m_dirty = false;
  int m_dirtyTop = 0, m_dirtyBottom = 0, m_dirtyLeft = 0, m_dirtyRight = 0;
  bool m_flushQueued = false;
};

}  // namespace platform::ui
