// The list-view control ("SysListView32") in report mode: LVM_* messages on
// a ListModel shown by a ReportView, and selection changes reported to the
// parent as LVN_ITEMCHANGED. Internal to the layer.
#pragma once

#include "platform/qt/list_model.h"
#include "platform/qt/report_view.h"
#include "platform/qt/window.h"

namespace platform::ui {

class ListWindow : public HWND__ {
 public:
  ListWindow(HWND__* parentWindow, int controlId, DWORD windowStyle, QWidget* parentWidget);

  LRESULT DefProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  QWidget* Widget() const override { return m_view; }

  ReportView* View() const { return m_view; }
  ListModel* Model() const { return m_model; }

 private:
  UINT ItemState(int item) const;
  int NextItem(int start, UINT flags) const;
  BOOL SetItemState(int item, const LVITEMA* lvi);
  void NotifyStateChange(int item, UINT newState, UINT oldState);
  void OnSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
  void OnCurrentChanged(const QModelIndex& current, const QModelIndex& previous);

  LRESULT InsertColumn(int index, const LVCOLUMNA* column);
  LRESULT GetColumn(int index, LVCOLUMNA* column) const;
  LRESULT GetItemText(int item, LVITEMA* lvi) const;

  ReportView* m_view;
  ListModel* m_model;
};

}  // namespace platform::ui
