// Keys and the close box: Enter keeps the dialog open, Esc and closing end it
// with IDCANCEL, F1 reaches the platform's help command.
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "platform/qt/window_access.h"
#include "tests/ui/dialog_harness.h"

namespace {

using harness::DialogTest;

QWidget* DialogWidget(HWND hwnd) { return platform::ui::WidgetOf(hwnd); }
QWidget* ListWidget(HWND hwnd) { return platform::ui::WidgetOf(harness::List(hwnd)); }

struct KeyCase {
  const char* name;
  // Gets the dialog's handle; a case that wants the list looks it up from there.
  std::function<void(HWND dialog)> act;
  bool staysOpen;
};

class KeysTest : public DialogTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeysTest, EndsTheDialogOnlyWithIdCancel) {
  const KeyCase& c = GetParam();
  CvantorDlg dlg;
  harness::DialogRun run = harness::RunDialog(dlg, c.act);
  EXPECT_EQ(run.stillOpen, c.staysOpen);
  // Holds for both groups: a case that leaves the dialog open must still end with IDCANCEL, so
  // only stillOpen tells the groups apart.
  EXPECT_EQ(run.result, IDCANCEL);
  // The object outlives its window here, and must not keep the old handle.
  EXPECT_EQ(dlg.m_hWnd, nullptr);
}

// Qt reports the main Return key and the keypad's Enter as different keys, so each has a case.
// OkCommand sends the IDOK command with no key at all, and Esc is tried with the list and with the
// dialog as the receiver.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeysTest,
    ::testing::Values(
        KeyCase{"EnterOnList", [](HWND h) { QTest::keyClick(ListWidget(h), Qt::Key_Return); }, true},
        KeyCase{"KeypadEnter", [](HWND h) { QTest::keyClick(DialogWidget(h), Qt::Key_Enter, Qt::KeypadModifier); },
                true},
        KeyCase{"OkCommand", [](HWND h) { SendMessageA(h, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0); }, true},
        KeyCase{"EscOnList", [](HWND h) { QTest::keyClick(ListWidget(h), Qt::Key_Escape); }, false},
        KeyCase{"EscOnDialog", [](HWND h) { QTest::keyClick(DialogWidget(h), Qt::Key_Escape); }, false},
        KeyCase{"AltF4", [](HWND h) { QTest::keyClick(ListWidget(h), Qt::Key_F4, Qt::AltModifier); }, false},
        KeyCase{"CloseBox", [](HWND h) { DialogWidget(h)->close(); }, false}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST_F(DialogTest, F1WithoutModifiersRunsTheApplicationsHelpCommand) {
  struct HelpCase {
    Qt::KeyboardModifiers modifiers;
    size_t shown;
  };
  const HelpCase cases[] = {
      {Qt::NoModifier, 1}, {Qt::ShiftModifier, 0}, {Qt::ControlModifier, 0}, {Qt::AltModifier, 0}};
  std::vector<std::string> texts;
  CvantorDlg dlg;
  harness::RunDialog(dlg, [&](HWND hwnd) {
    for (const HelpCase& c : cases) {
      size_t before = texts.size();
      {
        // The help box is modal: its own loop runs this, which reads and
        // closes it. Where no box opens, the timer goes with its context.
        QObject context;
        QTimer::singleShot(0, &context, [&] {
          auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
          if (box == nullptr) return;
          texts.push_back(box->text().toStdString());
          box->done(QMessageBox::Ok);
        });
        QTest::keyClick(platform::ui::WidgetOf(harness::List(hwnd)), Qt::Key_F1, c.modifiers);
      }
      EXPECT_EQ(texts.size() - before, c.shown) << c.modifiers;
    }
  });
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], "No help is available for this program.");
}

}  // namespace
