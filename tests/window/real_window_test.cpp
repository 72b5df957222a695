// Runs the real program in a real X window on a virtual display and looks at
// it: its title, its window class, its client size, rows drawn in the list,
// and that command-line arguments change none of it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "list_ink.h"
#include "text_pattern.h"

extern char** environ;

namespace {

bool HaveVirtualDisplay() { return std::system("command -v Xvfb >/dev/null 2>&1") == 0; }

// Runs a program without a shell and returns what it printed.
std::string RunProgram(const std::vector<std::string>& argv, int* status) {
  int out[2];
  if (pipe(out) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while (rc == 0 && (n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  *status = -1;
  if (rc == 0) waitpid(pid, status, 0);
  return text;
}

int Field(const std::string& text, const char* name) {
  std::vector<std::string> m;
  const test_support::TextPattern re(std::string(name) + ":\\s+(-?\\d+)");
  return re.Search(text, &m) ? std::stoi(m[1]) : -1;
}

TEST(RealWindow, ShowsTitleSizeAndRows) {
  if (!HaveVirtualDisplay()) GTEST_SKIP() << "Xvfb is not installed";
  // A listener of our own, so the list has at least one row.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 1), 0);

  std::string shot = std::string(PORTLENS_BINARY_DIR) + "/real_window.png";
  std::remove(shot.c_str());
  int status = 0;
  std::string info = RunProgram({PORTLENS_VIRTUAL_DISPLAY, PORTLENS_SHOW_WINDOW, PORTLENS_PROGRAM, shot}, &status);
  close(listener);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << info;

  EXPECT_NE(info.find("\"Kelvo PortLens\""), std::string::npos) << info;
  // The class is the program's file name, whatever the desktop entry is called.
  EXPECT_NE(info.find("WM_CLASS(STRING) = \"portlens\", \"portlens\"\n"), std::string::npos) << info;
  int width = Field(info, "Width");
  int height = Field(info, "Height");
  // 419 x 258 dialog units at 6 x 13 base units.
  EXPECT_NEAR(width, 629, 1) << info;
  EXPECT_NEAR(height, 419, 1) << info;

  QImage image(QString::fromStdString(shot));
  ASSERT_FALSE(image.isNull());
  int left = Field(info, "Absolute upper-left X");
  int top = Field(info, "Absolute upper-left Y");
  const window_test::ListInk ink = window_test::MeasureListRows(image, left, top);
  EXPECT_TRUE(window_test::RowsDrawn(ink))
      << "no rows drawn in " << shot << ": " << ink.dark << " dark and " << ink.light << " light of " << ink.area;
}

// The window as the program shows it when started with these arguments.
struct Shown {
  bool started = false;
  std::string info;  // xwininfo's report
  int width = -1;
  int height = -1;
  QImage header;  // the list's top edge and column headings
};

Shown Show(const std::vector<std::string>& arguments, const std::string& name) {
  Shown shown;
  std::string shot = std::string(PORTLENS_BINARY_DIR) + "/arguments_" + name + ".png";
  std::remove(shot.c_str());
  std::vector<std::string> argv = {PORTLENS_VIRTUAL_DISPLAY, PORTLENS_SHOW_WINDOW, PORTLENS_PROGRAM, shot};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // A second try when the window didn't come up: other virtual displays on
  // the machine can take the new one's socket away as they end. A program
  // that can't start fails both.
  for (int attempt = 0; attempt < 2 && !shown.started; ++attempt) {
    int status = 0;
    shown.info = RunProgram(argv, &status);
    shown.started = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  shown.width = Field(shown.info, "Width");
  shown.height = Field(shown.info, "Height");
  QImage image(QString::fromStdString(shot));
  const int left = Field(shown.info, "Absolute upper-left X");
  const int top = Field(shown.info, "Absolute upper-left Y");
  // Rows change from one run to the next, and with them whether the list has
  // a scroll bar at its right; the headings up to "Status" don't.
  if (!image.isNull() && left >= 0 && top >= 0) shown.header = image.copy(left, top, 560, 24);
  return shown;
}

// The program takes no command line: neither Qt's own options nor anything
// else change its title, its size or the order of its columns.
TEST(RealWindow, CommandLineArgumentsChangeNothing) {
  if (!HaveVirtualDisplay()) GTEST_SKIP() << "Xvfb is not installed";
  const Shown plain = Show({}, "none");
  ASSERT_TRUE(plain.started) << plain.info;
  ASSERT_NE(plain.info.find("\"Kelvo PortLens\""), std::string::npos) << plain.info;
  ASSERT_FALSE(plain.header.isNull());

  struct Case {
    const char* name;
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {"reverse", {"-reverse"}},
      {"style", {"-style", "fusion"}},
      {"windowtitle", {"-qwindowtitle", "X"}},
      {"platform", {"-platform", "offscreen"}},
      {"unknown", {"--anything"}},
  };
  for (const Case& c : cases) {
    const Shown shown = Show(c.arguments, c.name);
    ASSERT_TRUE(shown.started) << c.name << ": " << shown.info;
    EXPECT_NE(shown.info.find("\"Kelvo PortLens\""), std::string::npos) << c.name << ": " << shown.info;
    EXPECT_EQ(shown.width, plain.width) << c.name;
    EXPECT_EQ(shown.height, plain.height) << c.name;
    // The same headings in the same places: the columns keep their order.
    EXPECT_TRUE(!shown.header.isNull() && shown.header == plain.header) << c.name << ": headings differ";
  }
}

}  // namespace
