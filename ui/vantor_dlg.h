// The program's only window: the connection list, the maker's notice and the
// logo that links to the maker's web site.
#pragma once

#include <cstdint>

#include "platform/afx/afxwin.h"
#include "snapshot/endpoint_row.h"
#include "snapshot/tcp_table.h"
#include "snapshot/udp_class.h"
#include "ui/res/resource.h"

class CvantorDlg : public CDialog {
 public:
  CvantorDlg();
  ~CvantorDlg() override;

  enum { IDD = IDD_MAIN };

  static constexpr UINT_PTR REFRESH_TIMER_ID = 1;
  static constexpr UINT REFRESH_PERIOD_MS = 500;

  // The logo's clickable area in client pixels, bounds included.
  static constexpr LONG LINK_ZONE_LEFT = 576;
  static constexpr LONG LINK_ZONE_RIGHT = 619;
  static constexpr LONG LINK_ZONE_TOP = 396;
  static constexpr LONG LINK_ZONE_BOTTOM = 419;
  static bool LinkHotZone(CPoint point);

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;

  afx_msg void OnPaint();
  afx_msg HCURSOR OnQueryDragIcon();
  afx_msg void OnOkCommand();
  afx_msg void OnActivateApp(BOOL bActive, DWORD dwThreadID);
  afx_msg void OnTimer(UINT_PTR nIDEvent);
  afx_msg void OnListItemChanged(NMHDR* pNMHDR, LRESULT* pResult);
  afx_msg void OnMouseMove(UINT nFlags, CPoint point);
  afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
  DECLARE_MESSAGE_MAP()

  CTCPTable* m_pTcpTable;
  CUDPClass* m_pUdpTable;
  HICON m_hIcon;
  bool m_bListReady;
  CListCtrl m_list;

 private:
  // Writes one row into item nItem, appending the item first when the list
  // held fewer than nItem + 1 items before the tick.
  void WriteListItem(int32_t nItem, int32_t nOldCount, const CEndpointRow& row);
};
