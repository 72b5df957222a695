// While minimised the dialog draws its icon centred in the client area, with
// the offset rounded toward zero.
#include "platform/user/ui_seams.h"
#include "platform/qt/window_access.h"
#include "tests/ui/dialog_harness.h"

namespace {

using harness::DialogTest;
using harness::ProbeDlg;

struct Drawn {
  int x, y;
  HICON icon;
};

TEST_F(DialogTest, MinimisedDialogDrawsItsIconCentred) {
  struct IconicCase {
    int width, height;
    int x, y;
  };
  // The offsets fit (size - 31) / 2 in integer division: 36 gives 5 / 2 = 2, 30 gives -1 / 2 = 0
  // where flooring would give -1, and 29 gives -1. The 36 by 30 case tells the two axes apart.
  const IconicCase cases[] = {{36, 36, 2, 2}, {35, 35, 2, 2}, {30, 30, 0, 0}, {36, 30, 2, 0}, {29, 29, -1, -1}};
  std::vector<Drawn> drawn;
  platform::ui::seams::SetDrawIconRecorder([&](HDC, int x, int y, HICON icon) { drawn.push_back({x, y, icon}); });
  ProbeDlg dlg;
  harness::RunDialog(dlg, [&](HWND hwnd) {
    QWidget* widget = platform::ui::WidgetOf(hwnd);
    widget->repaint();
    EXPECT_TRUE(drawn.empty()) << "drew the icon while not minimised";
    for (const IconicCase& c : cases) {
      // Drops what earlier cases drew, so that the count below is this repaint's alone.
      drawn.clear();
      platform::ui::seams::SetIconic(hwnd, c.width, c.height);
      widget->repaint();
      // Must hold before drawn[0] is read; a failure leaves only the lambda, not the test body.
      ASSERT_EQ(drawn.size(), 1u) << c.width;
      EXPECT_EQ(drawn[0].x, c.x) << c.width;
      EXPECT_EQ(drawn[0].y, c.y) << c.height;
      EXPECT_EQ(drawn[0].icon, dlg.Icon());
    }
  });
  // Without this, a null icon on both sides would satisfy the comparisons.
  EXPECT_NE(dlg.Icon(), nullptr);
  EXPECT_EQ(dlg.Icon(), LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCE(IDR_MAINFRAME)));
}

TEST_F(DialogTest, DragIconIsTheApplicationIcon) {
  ProbeDlg dlg;
  harness::RunDialog(dlg, [&](HWND hwnd) {
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(hwnd, WM_QUERYDRAGICON, 0, 0)), dlg.Icon());
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(hwnd, WM_GETICON, ICON_BIG, 0)), dlg.Icon());
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(hwnd, WM_GETICON, ICON_SMALL, 0)), dlg.Icon());
    EXPECT_FALSE(platform::ui::WidgetOf(hwnd)->windowIcon().isNull());
  });
}

}  // namespace
