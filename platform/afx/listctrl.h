// The report list control ("SysListView32") as an object.
#pragma once

#include "platform/afx/cstring.h"
#include "platform/afx/wnd.h"

class CListCtrl : public CWnd {
 public:
  CListCtrl() = default;
  ~CListCtrl() override = default;

  int InsertColumn(int nCol, LPCSTR lpszColumnHeading, int nFormat = LVCFMT_LEFT, int nWidth = -1,
                   int nSubItem = -1);
  int GetColumnWidth(int nCol) const;

  int GetItemCount() const;
  int InsertItem(int nItem, LPCSTR lpszItem);
  int InsertItem(UINT nMask, int nItem, LPCSTR lpszItem, UINT nState, UINT nStateMask, int nImage, LPARAM lParam);
  BOOL SetItemText(int nItem, int nSubItem, LPCSTR lpszText);
  CString GetItemText(int nItem, int nSubItem) const;
  BOOL DeleteItem(int nItem);
  BOOL DeleteAllItems();

  BOOL SetItemState(int nItem, UINT nState, UINT nMask);
  UINT GetItemState(int nItem, UINT nMask) const;
  int GetNextItem(int nItem, int nFlags) const;
  int GetTopIndex() const;
  BOOL EnsureVisible(int nItem, BOOL bPartialOK);

 private:
  LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam) const;
};
