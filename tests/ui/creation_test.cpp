// The dialog is built from template 102 of the embedded resources, and the
// application object runs it.
#include <QApplication>
#include <QLabel>
#include <QTimer>

#include "app/vantor_app.h"
#include "platform/user/ui_seams.h"
#include "platform/qt/window_access.h"
#include "tests/ui/dialog_harness.h"

namespace {

using harness::DialogTest;

// The checks run inside the modal loop, since the window and its children exist only while the
// dialog is running.
TEST_F(DialogTest, WindowComesFromTheTemplate) {
  CvantorDlg dlg;
  harness::RunDialog(dlg, [&](HWND hwnd) {
    QWidget* widget = platform::ui::WidgetOf(hwnd);
    EXPECT_EQ(widget->windowTitle(), QStringLiteral("Kelvo PortLens"));
    EXPECT_EQ(widget->size(), QSize(629, 419));
    EXPECT_EQ(widget->minimumSize(), widget->maximumSize());  // fixed size
    Qt::WindowFlags flags = widget->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Window);
    RECT client{};
    ASSERT_TRUE(GetClientRect(hwnd, &client));
    EXPECT_EQ(client.right, 629);
    EXPECT_EQ(client.bottom, 419);

    QWidget* list = platform::ui::WidgetOf(harness::List(hwnd));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->geometry(), QRect(11, 11, 608, 382));
    EXPECT_TRUE(list->hasFocus());

    QLabel* notice = nullptr;
    QLabel* logo = nullptr;
    // Labels are told apart by content: one without a pixmap is the notice, one with a pixmap is
    // the logo. Children that aren't labels are skipped.
    for (const auto& child : hwnd->children) {
      QLabel* label = platform::ui::LabelOf(child.get());
      if (label == nullptr) continue;
      (label->pixmap().isNull() ? notice : logo) = label;
    }
    ASSERT_NE(notice, nullptr);
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(notice->textFormat(), Qt::PlainText);
    EXPECT_FALSE(notice->text().isEmpty());
    // Both labels let the mouse through, so a click on them reaches the window beneath.
    EXPECT_TRUE(notice->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(logo->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(logo->pixmap().size(), QSize(41, 22));
    // A QRect built from two points includes both corners, so a logo touching the zone's right or
    // bottom edge still counts as inside.
    QRect zone(QPoint(CvantorDlg::LINK_ZONE_LEFT, CvantorDlg::LINK_ZONE_TOP),
               QPoint(CvantorDlg::LINK_ZONE_RIGHT, CvantorDlg::LINK_ZONE_BOTTOM));
    EXPECT_TRUE(zone.contains(logo->geometry())) << logo->geometry().x() << "," << logo->geometry().y();
  });
}

// Messages to one window find it at once; a window gone is no window all the
// same, right after messages went to it.
TEST_F(DialogTest, AWindowGoneIsNoWindowRightAfterItWasUsed) {
  CvantorDlg dlg;
  HWND dialog = nullptr;
  HWND list = nullptr;
  harness::RunDialog(dlg, [&](HWND hwnd) {
    dialog = hwnd;
    list = harness::List(hwnd);
    EXPECT_TRUE(IsWindow(dialog));
    EXPECT_TRUE(IsWindow(list));
    EXPECT_TRUE(IsWindow(list));
  });
  EXPECT_FALSE(IsWindow(list));
  EXPECT_FALSE(IsWindow(dialog));
}

TEST_F(DialogTest, MissingTemplateFailsTheDialogAndStartUpStillEnds) {
  const uint8_t notResources[] = {0x00};
  platform::ui::seams::SetResourceData(notResources, sizeof notResources);
  {
    // Scoped so that this dialog is gone before the application object tries to run one with the
    // same broken resources.
    CvantorDlg dlg;
    EXPECT_EQ(dlg.DoModal(), -1);
    EXPECT_EQ(dlg.m_hWnd, nullptr);
  }
  EXPECT_EQ(theApp.InitInstance(), FALSE);
  EXPECT_EQ(theApp.m_pMainWnd, nullptr);
}

TEST_F(DialogTest, InitInstanceRunsTheDialogAsMainWindowAndReturnsFalse) {
  EXPECT_EQ(AfxGetApp(), &theApp);
  bool mainWindowShown = false;
  QObject context;
  // Queued before InitInstance because that call blocks until the dialog ends. The timer fires
  // inside the modal loop, the only time the main window pointer can be seen set.
  QTimer::singleShot(0, &context, [&] {
    CWnd* main = theApp.m_pMainWnd;
    mainWindowShown = main != nullptr && IsWindow(main->m_hWnd);
    // Without this cancel the modal loop would go on and InitInstance would not return.
    if (main != nullptr) SendMessageA(main->m_hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
  });
  // FALSE is the normal result for a dialog application: it tells the framework to exit instead of
  // starting a message loop.
  EXPECT_EQ(theApp.InitInstance(), FALSE);
  EXPECT_TRUE(mainWindowShown);
  EXPECT_EQ(theApp.m_pMainWnd, nullptr);
  EXPECT_STREQ(theApp.m_pszRegistryKey, "Local AppWizard-Generated Applications");
}

}  // namespace
