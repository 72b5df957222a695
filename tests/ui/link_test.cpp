// The logo's hot zone: a hand cursor over it, and every press in it opens the
// maker's address.
#include <QDesktopServices>
#include <QTest>
#include <QWindow>

#include "platform/qt/window_access.h"
#include "tests/ui/dialog_harness.h"

namespace {

using harness::DialogTest;
using harness::UrlRecorder;

// Sends both web schemes to the recorder's "open" slot, so a press is recorded and no browser
// starts.
class LinkTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    QDesktopServices::setUrlHandler("https", &m_recorder, "open");
    QDesktopServices::setUrlHandler("http", &m_recorder, "open");
  }
  void TearDown() override {
    // The handlers point at m_recorder, so they are removed while the fixture still holds it.
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("http");
    DialogTest::TearDown();
  }
  UrlRecorder m_recorder;
};

struct PressCase {
  int x, y;
  bool opens;
};

TEST_F(LinkTest, PressesOpenTheAddressOnlyInsideTheZone) {
  // The zone covers x 576 to 619 and y 396 to 419, both ends included. (619, 419) is its last
  // pixel, while (620, 419) and (619, 420) miss by one. (-1, -1) covers negative coordinates,
  // which MAKELPARAM packs into 16-bit halves.
  const PressCase cases[] = {{576, 396, true},  {619, 419, true},  {600, 405, true},
                             {575, 396, false}, {620, 419, false}, {576, 395, false},
                             {619, 420, false}, {-1, -1, false},   {10, 10, false}};
  // Shift and Ctrl held during the press must make no difference, so each point is pressed twice
  // and the three inside points give six openings.
  const UINT flagSets[] = {MK_LBUTTON, MK_LBUTTON | MK_SHIFT | MK_CONTROL};
  CvantorDlg dlg;
  harness::RunDialog(dlg, [&](HWND hwnd) {
    for (const PressCase& c : cases) {
      for (UINT flags : flagSets) {
        // SendMessageA returns after the press is handled, so the growth since this count belongs
        // to this press alone.
        size_t before = m_recorder.urls.size();
        SendMessageA(hwnd, WM_LBUTTONDOWN, flags, MAKELPARAM(c.x, c.y));
        EXPECT_EQ(m_recorder.urls.size() - before, c.opens ? 1u : 0u) << c.x << "," << c.y << " flags " << flags;
      }
    }
  });
  for (const std::string& url : m_recorder.urls) EXPECT_EQ(url, LINK_ADDRESS_TEXT);
}

TEST_F(LinkTest, ClicksOnTheLogoReachTheDialogAndEachOpensOnceMore) {
  CvantorDlg dlg;
  harness::RunDialog(dlg, [&](HWND hwnd) {
    // Events go to the window rather than to a widget, so Qt itself picks the receiver under the
    // point, as it does for a real mouse.
    QWindow* window = platform::ui::WidgetOf(hwnd)->windowHandle();
    // A double click is two presses to the dialog (its class takes no double
    // clicks); one more click is one more press.
    QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(600, 405));
    QTest::mouseClick(window, Qt::LeftButton, Qt::ShiftModifier, QPoint(600, 405));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(100, 405));  // on the notice
    QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, QPoint(600, 405));
  });
  // Two from the double click and one from the Shift click; the click on the notice and the right
  // button add none.
  EXPECT_EQ(m_recorder.urls, std::vector<std::string>(3, LINK_ADDRESS_TEXT));
}

TEST_F(LinkTest, CursorIsTheHandInsideTheZoneAndTheArrowOutside) {
  struct MoveCase {
    QPoint at;
    Qt::CursorShape shape;
  };
  // Points inside and outside alternate, so every move has to change the cursor and a stale shape
  // shows up at once.
  const MoveCase moves[] = {{{600, 405}, Qt::PointingHandCursor}, {{100, 405}, Qt::ArrowCursor},
                            {{576, 396}, Qt::PointingHandCursor}, {{575, 400}, Qt::ArrowCursor},
                            {{619, 418}, Qt::PointingHandCursor}, {{600, 395}, Qt::ArrowCursor}};
  CvantorDlg dlg;
  harness::RunDialog(dlg, [&](HWND hwnd) {
    QWidget* widget = platform::ui::WidgetOf(hwnd);
    // Qt drops a move to where the pointer already is; start somewhere else.
    QTest::mouseMove(widget->windowHandle(), QPoint(1, 1));
    for (const MoveCase& m : moves) {
      QTest::mouseMove(widget->windowHandle(), m.at);
      EXPECT_EQ(widget->cursor().shape(), m.shape) << m.at.x() << "," << m.at.y();
    }
  });
  // Moving over the zone must not open anything.
  EXPECT_TRUE(m_recorder.urls.empty());
}

}  // namespace
