// The program's dialog on real windows: activation builds the columns and
// starts the refresh timer, and a tick fills the real list with the tables.
#include <gtest/gtest.h>

#include <string>

#include "tests/windows/list_text.h"
#include "tests/windows/test_sockets.h"
#include "ui/vantor_dlg.h"

namespace {

constexpr UINT_PTR kGiveUpTimer = 99;

// Runs the real dialog unattended: the first timer tick that isn't the time limit records what the
// list shows and closes the dialog with IDOK.
class ProbeDlg : public CvantorDlg {
 public:
  int ticks = 0;
  bool gaveUp = false;
  int columns = 0;
  std::string listenerRow;
  uint16_t listenerPort = 0;

 protected:
  BOOL OnInitDialog() override {
    // Set before the base class initializes, so a refresh timer that never fires still ends
    // DoModal, after 20 seconds, with IDCANCEL.
    SetTimer(kGiveUpTimer, 20000, NULL);
    return CvantorDlg::OnInitDialog();
  }

  afx_msg void OnTimer(UINT_PTR nIDEvent) {
    if (nIDEvent == kGiveUpTimer) {
      gaveUp = true;
      EndDialog(IDCANCEL);
      return;
    }
    // The base handler runs first because the list is read right after it.
    CvantorDlg::OnTimer(nIDEvent);
    ++ticks;
    HWND header = reinterpret_cast<HWND>(m_list.SendMessage(LVM_GETHEADER, 0, 0));
    columns = static_cast<int>(::SendMessageA(header, HDM_GETITEMCOUNT, 0, 0));
    const std::string port = std::to_string(listenerPort);
    for (int i = 0; i < portlens_test::ListItemCount(m_list); ++i) {
      if (portlens_test::ListItemText(m_list, i, 3) != port || portlens_test::ListItemText(m_list, i, 1) != "TCP")
        continue;
      // Column 0, the process, is left out because the owner the system names can differ between
      // environments. Rows are appended, so a second match would make the final comparison fail.
      for (int column = 1; column < 7; ++column) listenerRow += portlens_test::ListItemText(m_list, i, column) + "|";
    }
    EndDialog(IDOK);
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ProbeDlg, CvantorDlg)
ON_WM_TIMER()
END_MESSAGE_MAP()

TEST(VantorDlg, ActivationStartsTheRefreshAndATickFillsTheList) {
  portlens_test::LoopbackSockets sockets;
  ASSERT_TRUE(sockets.Ready());
  ProbeDlg dialog;
  dialog.listenerPort = sockets.TcpPort();
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_FALSE(dialog.gaveUp) << "no refresh tick within 20 s";
  // The probe closes the dialog in its first tick, so a larger count would mean that it went on
  // running.
  EXPECT_EQ(dialog.ticks, 1);
  EXPECT_EQ(dialog.columns, 7);
  EXPECT_EQ(dialog.listenerRow, "TCP|127.0.0.1|" + std::to_string(sockets.TcpPort()) + "|0.0.0.0|0|LISTEN|");
}

}  // namespace
