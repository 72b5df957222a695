/*
 * Builds the dialog, owns its two table objects from construction to destruction, and handles its
 * paint, icon and mouse messages. The message map routes window messages to the handlers. The list
 * control is bound to its member by the data exchange that the base OnInitDialog runs, so the list
 * must not be used before then. Mouse moves and clicks share one hit test for the link area.
 */
#include "ui/vantor_dlg.h"

namespace {

// The maker's web address, fixed when the program is built.
const char* const LINK_ADDRESS = LINK_ADDRESS_TEXT;

}  // namespace

BEGIN_MESSAGE_MAP(CvantorDlg, CDialog)
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_COMMAND(IDOK, &CvantorDlg::OnOkCommand)
ON_WM_ACTIVATEAPP()
ON_WM_TIMER()
ON_NOTIFY(LVN_ITEMCHANGED, IDC_CONNECTIONS, &CvantorDlg::OnListItemChanged)
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CvantorDlg::CvantorDlg()
    : CDialog(CvantorDlg::IDD, NULL), m_pTcpTable(NULL), m_pUdpTable(NULL), m_hIcon(NULL), m_bListReady(false) {
  // LoadIcon returns a shared icon, so the destructor has no handle to destroy.
  m_hIcon = ::LoadIcon(AfxGetResourceHandle(), MAKEINTRESOURCE(IDR_MAINFRAME));
  m_bListReady = false;
  m_pTcpTable = new CTCPTable;
  m_pUdpTable = new CUDPClass;
}

CvantorDlg::~CvantorDlg() {
  if (m_pTcpTable != NULL) delete m_pTcpTable;
  if (m_pUdpTable != NULL) delete m_pUdpTable;
}

void CvantorDlg::DoDataExchange(CDataExchange* pDX) { DDX_Control(pDX, IDC_CONNECTIONS, m_list); }

BOOL CvantorDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
  SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
  return TRUE;
}

void CvantorDlg::OnPaint() {
  if (IsIconic()) {
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    int cxIcon = GetSystemMetrics(SM_CXICON);
    int cyIcon = GetSystemMetrics(SM_CYICON);
    CRect rect;
    GetClientRect(&rect);
    // The added 1 rounds an odd gap up: a client width of 37 with a 32 pixel icon gives (37 - 32 +
    // 1) / 2 = 3.
    int x = (rect.Width() - cxIcon + 1) / 2;
    int y = (rect.Height() - cyIcon + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
  } else {
    CDialog::OnPaint();
  }
}

HCURSOR CvantorDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }

void CvantorDlg::OnOkCommand() {
  // Enter must not close the window.
}

void CvantorDlg::OnListItemChanged(NMHDR*, LRESULT* pResult) { *pResult = 0; }

// With both bounds counted the zone is 44 by 24 pixels: x = 619 hits, x = 620 misses.
bool CvantorDlg::LinkHotZone(CPoint point) {
  return point.x >= LINK_ZONE_LEFT && point.x <= LINK_ZONE_RIGHT && point.y >= LINK_ZONE_TOP &&
         point.y <= LINK_ZONE_BOTTOM;
}

void CvantorDlg::OnMouseMove(UINT nFlags, CPoint point) {
  // Set again on each move, since Windows puts the default cursor back as the mouse moves.
  if (LinkHotZone(point)) SetCursor(LoadCursor(NULL, IDC_HAND));
  CDialog::OnMouseMove(nFlags, point);
}

void CvantorDlg::OnLButtonDown(UINT nFlags, CPoint point) {
  if (LinkHotZone(point)) ShellExecuteA(NULL, NULL, LINK_ADDRESS, NULL, NULL, SW_SHOWNORMAL);
  CDialog::OnLButtonDown(nFlags, point);
}
