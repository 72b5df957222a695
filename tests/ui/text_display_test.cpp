// Names are stored exactly and shown as one line of plain text.
#include "platform/qt/window_access.h"
#include "tests/ui/dialog_harness.h"

namespace {

using harness::DialogTest;

TEST_F(DialogTest, OddProcessNamesShowAsOneLineOfPlainText) {
  struct NameCase {
    std::string stored;
    QString shown;
  };
  const NameCase cases[] = {
      {"<b>bold</b>", QStringLiteral("<b>bold</b>")},
      {"a\nb", QStringLiteral("a?b")},
      {"tab\there\r", QStringLiteral("tab?here?")},
      {"del\x7f", QStringLiteral("del?")},
      {"caf\xc3\xa9", QString::fromUtf8("caf\xc3\xa9")},
      {"bad\xff", QStringLiteral("bad") + QChar(0xFFFD)},
      {"cut\xe2\x80", QStringLiteral("cut") + QChar(0xFFFD) + QChar(0xFFFD)},
      {"line\xe2\x80\xa8sep", QStringLiteral("line?sep")},
      // Bidirectional controls and zero-width characters are shown, not
      // applied, so that none of these passes for sshd; the characters just
      // outside their ranges stay as they are.
      {"\xe2\x80\xae"
       "dhss",
       QStringLiteral("?dhss")},
      {"ss\xe2\x80\x8bhd", QStringLiteral("ss?hd")},
      {"\xef\xbb\xbfsshd", QStringLiteral("?sshd")},
      {"a\xe2\x80\x8f\xd8\x9c"
       "b",
       QStringLiteral("a??b")},
      {"\xe2\x80\xaa\xe2\x81\xa0\xe2\x81\xa6\xe2\x81\xa9", QStringLiteral("????")},
      {"\xe2\x80\x8a\xe2\x80\x90\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa1\xe2\x81\xaa\xd8\x9b\xef\xbb\xbe",
       QString::fromUtf8("\xe2\x80\x8a\xe2\x80\x90?\xe2\x80\xaf\xe2\x81\xa1\xe2\x81\xaa\xd8\x9b\xef\xbb\xbe")},
  };
  std::vector<fake::Process> processes;
  std::vector<fake::UdpEntry> udp;
  DWORD pid = 1000;
  for (const NameCase& c : cases) {
    processes.push_back({pid, c.stored});
    udp.push_back({"127.0.0.1", 7, pid});
    ++pid;
  }
  fake::Install(processes);
  fake::SetUdp(udp);
  CvantorDlg dlg;
  harness::RunDialog(dlg, [&](HWND hwnd) {
    auto stored = harness::StoredRows(hwnd);
    ASSERT_EQ(stored.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
      EXPECT_EQ(stored[i][0], cases[i].stored);
      EXPECT_EQ(harness::ShownCell(hwnd, static_cast<int>(i), 0), cases[i].shown) << i;
    }
  });
}

}  // namespace
