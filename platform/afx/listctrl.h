// The report list control ("SysListView32") as an object.
#pragma once

#include "platform/afx/wnd.h"

class CListCtrl : public CWnd {
 public:
  CListCtrl() = default;
  ~CListCtrl() override = default;

  // Returns the new column's index, or -1 on failure. A width or subitem left at -1 isn't passed
  // on.
  int InsertColumn(int nCol, LPCSTR lpszColumnHeading, int nFormat = LVCFMT_LEFT, int nWidth = -1, int nSubItem = -1);

  // Returns the new item's index, or -1 on failure.
  int InsertItem(UINT nMask, int nItem, LPCSTR lpszItem, UINT nState, UINT nStateMask, int nImage, LPARAM lParam);
  BOOL SetItemText(int nItem, int nSubItem, LPCSTR lpszText);

 private:
  LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam) const;
};
