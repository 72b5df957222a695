// Runs the real program as a client of a headless Wayland compositor and looks
// at its window: the app id that ties it to its desktop entry, its title, its
// client size and rows drawn in the list.
#include <unistd.h>

#include <QFileInfo>
#include <QImage>
#include <QLibraryInfo>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "list_ink.h"
#include "tests/tools/live_sockets.h"
#include "tests/tools/program_run.h"
#include "text_pattern.h"

namespace {

// What the test needs that Debian 12 leaves out unless asked: the compositor
// with its clients, and Qt's Wayland platform plugin. Empty when all are there.
std::string MissingForWayland() {
  std::string missing;
  for (const char* tool : {"weston", "weston-debug", "weston-screenshooter"}) {
    const std::string probe = std::string("command -v ") + tool + " >/dev/null 2>&1";
    if (std::system(probe.c_str()) != 0) missing += std::string(missing.empty() ? "" : ", ") + tool;
  }
  const QString plugin = QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms/libqwayland-generic.so";
  if (!QFileInfo::exists(plugin)) missing += std::string(missing.empty() ? "" : ", ") + "qt6-wayland";
  return missing;
}

// The desktop entry's file name without ".desktop": the app id it expects.
std::string DesktopEntryId() {
  const std::string name = QFileInfo(PORTLENS_DESKTOP_FILE).fileName().toStdString();
  const std::string suffix = ".desktop";
  return name.substr(0, name.size() - suffix.size());
}

TEST(WaylandWindow, ShowsAppIdTitleSizeAndRows) {
  const std::string missing = MissingForWayland();
  if (!missing.empty()) GTEST_SKIP() << "not installed: " << missing << " (apt-get install weston qt6-wayland)";
  // A listener of our own, so the list has at least one row.
  const int listener = tool_test::Listen("127.0.0.1", false);
  ASSERT_GE(listener, 0);

  const std::string shot = std::string(PORTLENS_BINARY_DIR) + "/wayland_window.png";
  std::remove(shot.c_str());
  const tool_test::ProgramResult run =
      tool_test::RunProgram(PORTLENS_WAYLAND_DISPLAY, {PORTLENS_WAYLAND_SHOT, PORTLENS_PROGRAM, shot});
  close(listener);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

  // The compositor's scene graph names a window "top-level window 'TITLE' of APP_ID".
  const std::string named = "top-level window 'Kelvo PortLens' of " + DesktopEntryId() + ",";
  EXPECT_NE(run.out.find(named), std::string::npos) << "no " << named << " in:\n" << run.out;

  // The opaque area is the client area; the title bar Qt draws is outside it.
  std::vector<std::string> m;
  const test_support::TextPattern opaque("\\[opaque: \\((\\d+), (\\d+)\\) -> \\((\\d+), (\\d+)\\)\\]");
  ASSERT_TRUE(opaque.Search(run.out, &m)) << run.out;
  const int left = std::stoi(m[1]);
  const int top = std::stoi(m[2]);
  // 419 x 258 dialog units at 6 x 13 base units, as on X11.
  EXPECT_NEAR(std::stoi(m[3]) - left, 629, 1) << run.out;
  EXPECT_NEAR(std::stoi(m[4]) - top, 419, 1) << run.out;

  const QImage image(QString::fromStdString(shot));
  ASSERT_FALSE(image.isNull()) << "no screenshot: " << run.err;
  const window_test::ListInk ink = window_test::MeasureListRows(image, left, top);
  EXPECT_TRUE(window_test::RowsDrawn(ink))
      << "no rows drawn in " << shot << ": " << ink.dark << " dark and " << ink.light << " light of " << ink.area;
}

}  // namespace
