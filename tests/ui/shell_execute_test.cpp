// The shell opens absolute web addresses with the desktop's opener and
// refuses everything else.
#include <QDesktopServices>

#include "platform/user/shellapi.h"
#include "tests/ui/dialog_harness.h"

namespace {

// Replaces the desktop's opener for three schemes with a recorder, so a case that opens an address
// leaves an entry in the recorder's list.
class ShellExecuteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QDesktopServices::setUrlHandler("https", &m_recorder, "open");
    QDesktopServices::setUrlHandler("http", &m_recorder, "open");
    // The file scheme is recorded too, so a file address that got through would show up as a count
    // of 1 instead of reaching the desktop.
    QDesktopServices::setUrlHandler("file", &m_recorder, "open");
  }
  void TearDown() override {
    // Qt keeps the handlers globally with a pointer to m_recorder, so they must go before the
    // fixture is destroyed.
    for (const char* scheme : {"https", "http", "file"}) QDesktopServices::unsetUrlHandler(scheme);
  }
  harness::UrlRecorder m_recorder;
};

TEST_F(ShellExecuteTest, OpensOnlyAbsoluteWebAddresses) {
  struct OpenCase {
    const char* verb;
    const char* file;
    const char* parameters;
    bool opens;
  };
  // Empty parameters count as none, and the scheme matches in any letter case. Refused rows have
  // another scheme, no scheme, no host, a space or line break, no address, another verb, or real
  // parameters.
  const OpenCase cases[] = {
      {nullptr, "https://kelvo.example/portlens", nullptr, true},
      {"open", "http://kelvo.example/a?b=c#d", "", true},
      {nullptr, "HTTPS://kelvo.example/", nullptr, true},
      {nullptr, "file:///etc/passwd", nullptr, false},
      {nullptr, "/usr/bin/xterm", nullptr, false},
      {nullptr, "kelvo.example/portlens", nullptr, false},
      {nullptr, "https://", nullptr, false},
      {nullptr, "https:///path", nullptr, false},
      {nullptr, "javascript:alert(1)", nullptr, false},
      {nullptr, "https://kelvo.example/a b", nullptr, false},
      {nullptr, "https://kelvo.example/\n--x", nullptr, false},
      {nullptr, "", nullptr, false},
      {nullptr, nullptr, nullptr, false},
      {"edit", "https://kelvo.example/", nullptr, false},
      {nullptr, "https://kelvo.example/", "--new-window", false},
  };
  for (const OpenCase& c : cases) {
    // The recorder keeps growing over the loop, so each case is judged by the difference.
    size_t before = m_recorder.urls.size();
    auto result = reinterpret_cast<intptr_t>(ShellExecuteA(NULL, c.verb, c.file, c.parameters, NULL, SW_SHOWNORMAL));
    const char* file = c.file != nullptr ? c.file : "(null)";
    // ShellExecute reports success as a value above 32.
    EXPECT_EQ(result > 32, c.opens) << file;
    EXPECT_EQ(m_recorder.urls.size() - before, c.opens ? 1u : 0u) << file;
  }
  EXPECT_EQ(m_recorder.urls.front(), "https://kelvo.example/portlens");
}

}  // namespace
