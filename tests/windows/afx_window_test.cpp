// The class library on real windows: message maps on a bound window, the
// real list-view control, and the dialog from the program's template.
#include <gtest/gtest.h>

#include <string>

#include "platform/afx/afxwin.h"
#include "platform/user/shellapi.h"
#include "tests/windows/list_text.h"
#include "ui/res/resource.h"

namespace {

using portlens_test::ListItemCount;
using portlens_test::ListItemText;

class ProbeWnd : public CWnd {
 public:
  int timers = 0;
  UINT_PTR lastTimer = 0;
  int commands = 0;

 protected:
  afx_msg void OnTimer(UINT_PTR nIDEvent) {
    ++timers;
    lastTimer = nIDEvent;
  }
  afx_msg void OnProbeCommand() { ++commands; }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ProbeWnd, CWnd)
ON_WM_TIMER()
ON_COMMAND(42, &ProbeWnd::OnProbeCommand)
END_MESSAGE_MAP()

// A plain static window: its own procedure answers what the map leaves.
HWND CreateStatic(const char* text) {
  return CreateWindowExA(0, "STATIC", text, WS_POPUP, 0, 0, 100, 20, NULL, NULL, GetModuleHandleA(NULL), NULL);
}

TEST(AfxWindow, MapHandlesItsMessagesAndTheWindowKeepsTheRest) {
  HWND hwnd = CreateStatic("probe");
  ASSERT_NE(hwnd, nullptr);
  ProbeWnd wnd;
  ASSERT_TRUE(wnd.SubclassWindow(hwnd));
  ProbeWnd other;
  EXPECT_FALSE(other.SubclassWindow(hwnd));  // bound once only

  wnd.SendMessage(WM_TIMER, 7, 0);
  wnd.SendMessage(WM_COMMAND, MAKEWPARAM(42, 0), 0);
  wnd.SendMessage(WM_COMMAND, MAKEWPARAM(43, 0), 0);
  EXPECT_EQ(wnd.timers, 1);
  EXPECT_EQ(wnd.lastTimer, 7u);
  EXPECT_EQ(wnd.commands, 1);

  // Text is the static control's own business.
  char text[16] = {};
  EXPECT_EQ(GetWindowTextA(hwnd, text, sizeof text), 5);
  EXPECT_STREQ(text, "probe");

  // The window's last message lets go of the object.
  EXPECT_TRUE(wnd.DestroyWindow());
  EXPECT_EQ(wnd.m_hWnd, nullptr);
}

// Drives the list the way the dialog does: the class's column, item and text
// calls, and the control's own messages for the count and removals.
TEST(AfxWindow, ListControlDrivesTheRealListView) {
  HWND parent = CreateStatic("parent");
  ASSERT_NE(parent, nullptr);
  HWND hwnd = CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | LVS_REPORT, 0, 0, 300, 200, parent,
                              reinterpret_cast<HMENU>(IDC_CONNECTIONS), GetModuleHandleA(NULL), NULL);
  ASSERT_NE(hwnd, nullptr);
  CListCtrl list;
  ASSERT_TRUE(list.SubclassWindow(hwnd));

  EXPECT_EQ(list.InsertColumn(0, "Process", LVCFMT_LEFT, 90), 0);
  EXPECT_EQ(list.InsertColumn(1, "Protocol", LVCFMT_LEFT, 60), 1);
  EXPECT_EQ(list.SendMessage(LVM_GETCOLUMNWIDTH, 0, 0), 90);
  EXPECT_EQ(list.InsertItem(LVIF_TEXT, 0, "first", 0, 0, 0, 0), 0);
  EXPECT_EQ(list.InsertItem(LVIF_TEXT, 1, NULL, 0, 0, 0, 0), 1);
  EXPECT_TRUE(list.SetItemText(1, 0, "second"));
  EXPECT_TRUE(list.SetItemText(1, 1, "UDP"));
  EXPECT_EQ(ListItemCount(list), 2);
  EXPECT_EQ(ListItemText(list, 0, 0), "first");
  EXPECT_EQ(ListItemText(list, 1, 0), "second");
  EXPECT_EQ(ListItemText(list, 1, 1), "UDP");
  const std::string longText(600, 'x');
  EXPECT_TRUE(list.SetItemText(0, 0, longText.c_str()));
  EXPECT_EQ(ListItemText(list, 0, 0), longText);
  EXPECT_TRUE(list.SendMessage(LVM_DELETEITEM, 0, 0));
  EXPECT_EQ(ListItemCount(list), 1);
  EXPECT_EQ(ListItemText(list, 0, 0), "second");

  DestroyWindow(parent);
  EXPECT_EQ(list.m_hWnd, nullptr);
}

// Records what the template gave it, then closes itself as Escape would.
class TemplateProbe : public CDialog {
 public:
  TemplateProbe() : CDialog(IDD_MAIN) {}
  std::string caption;
  std::string listClass;
  bool initialised = false;

 protected:
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    initialised = true;
    char text[64] = {};
    GetWindowTextA(m_hWnd, text, sizeof text);
    caption = text;
    GetClassNameA(GetDlgItem(m_hWnd, IDC_CONNECTIONS), text, sizeof text);
    listClass = text;
    PostMessageA(m_hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    return TRUE;
  }
};

TEST(AfxDialog, RunsTheProgramsTemplateModally) {
  TemplateProbe dialog;
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_TRUE(dialog.initialised);
  EXPECT_EQ(dialog.caption, "Kelvo PortLens");
  EXPECT_STRCASEEQ(dialog.listClass.c_str(), "SysListView32");
  EXPECT_EQ(dialog.m_hWnd, nullptr);
}

TEST(AfxShell, RefusesWhatIsNotAPlainWebAddress) {
  // Each is refused before anything is started.
  EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteA(NULL, NULL, "C:\\windows\\notepad.exe", NULL, NULL, SW_SHOW)),
            SE_ERR_FNF);
  EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteA(NULL, "edit", "https://kelvo.example", NULL, NULL, SW_SHOW)),
            SE_ERR_NOASSOC);
  EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteA(NULL, NULL, "https://kelvo.example", "-x", NULL, SW_SHOW)),
            SE_ERR_ACCESSDENIED);
}

}  // namespace
