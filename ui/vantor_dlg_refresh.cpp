// The refresh cycle: the first activation creates the columns and starts the
// timer; every tick copies both endpoint tables into the list in place.
#include "ui/vantor_dlg.h"

#include <iterator>

#include "snapshot/column_headings.h"

namespace {

// The width of each column, in the order of the headings.
const int LIST_COLUMN_WIDTHS[] = {90, 60, 90, 80, 100, 80, 80};
static_assert(std::size(LIST_COLUMN_WIDTHS) == std::size(kColumnHeadings));

}  // namespace

void CvantorDlg::OnActivateApp(BOOL bActive, DWORD dwThreadID) {
  CDialog::OnActivateApp(bActive, dwThreadID);
  if (m_bListReady) return;
  m_bListReady = true;
  for (int nColumn = 0; nColumn < static_cast<int>(std::size(kColumnHeadings)); ++nColumn) {
    m_list.InsertColumn(nColumn, kColumnHeadings[nColumn], LVCFMT_LEFT, LIST_COLUMN_WIDTHS[nColumn]);
  }
  SetTimer(REFRESH_TIMER_ID, REFRESH_PERIOD_MS, NULL);
  OnTimer(0);
}

void CvantorDlg::OnTimer(UINT_PTR nIDEvent) {
  m_pTcpTable->Refresh();
  m_pUdpTable->Refresh();

  // Taken before any write, as it decides which rows overwrite and which append. With 5 old items
  // and 2 UDP plus 1 TCP rows, items 0 to 2 are overwritten, then 4 and 3 deleted.
  const int32_t nOldCount = static_cast<int32_t>(m_list.SendMessage(LVM_GETITEMCOUNT, 0, 0));
  const int32_t nTcpRows = m_pTcpTable->m_nRows;
  const int32_t nUdpRows = m_pUdpTable->m_nRows;

  int32_t nPos = 0;
  for (int32_t i = 0; i < nUdpRows; ++i) {
    WriteListItem(nPos, nOldCount, m_pUdpTable->m_pRows[i]);
    ++nPos;
  }
  for (int32_t i = 0; i < nTcpRows; ++i) {
    WriteListItem(nPos, nOldCount, m_pTcpTable->m_pRows[i]);
    ++nPos;
  }
  // The list closes the gap behind each deletion, so delete from the end.
  for (int32_t nItem = nOldCount - 1; nItem >= nPos; --nItem) {
    m_list.SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(nItem), 0);
  }

  // The loops above read the rows in place, so they can be released only now.
  m_pTcpTable->ReleaseRows();
  m_pUdpTable->ReleaseRows();
  CDialog::OnTimer(nIDEvent);
}

void CvantorDlg::WriteListItem(int32_t nItem, int32_t nOldCount, const CEndpointRow& row) {
  // Positions rise by one from 0, so a new item always lands directly at the end of the list. It
  // starts without text and is filled below like a reused one.
  if (nItem >= nOldCount) m_list.InsertItem(LVIF_TEXT, nItem, NULL, 0, 0, 0, 0);
  m_list.SetItemText(nItem, 0, row.m_strProcess);
  m_list.SetItemText(nItem, 1, row.m_strProtocol);
  m_list.SetItemText(nItem, 2, row.m_strLocalAddress);
  m_list.SetItemText(nItem, 3, row.m_strLocalPort);
  m_list.SetItemText(nItem, 4, row.m_strRemoteAddress);
  m_list.SetItemText(nItem, 5, row.m_strRemotePort);
  m_list.SetItemText(nItem, 6, row.m_strStatus);
}
