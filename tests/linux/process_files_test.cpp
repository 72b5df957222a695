#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "fixture_kernel_reader.h"
#include "platform/linux/kernel_reader.h"
#include "platform/linux/process_files.h"
#include "tests/linux/process_fixture.h"

namespace {

using platform::ProcStat;

std::string StatLine(const std::string& pidAndCommand, const std::string& rest) { return pidAndCommand + " " + rest; }

// The fields after the command, as a running process has them: state S, ppid
// 77, 3 threads, start time 4242.
const char* const kRest = "S 77 9 9 0 -1 4194560 1 0 0 0 5 3 0 0 20 0 3 0 4242 1000 20 0 0\n";

// One stat line and its expected outcome. The command is compared only when parses is true; the
// other fields are fixed in the test body, so a parsing case has to end in kRest.
struct StatCase {
  const char* label;
  std::string text;
  bool parses;
  std::string command;
};

class ParseProcStatTest : public ::testing::TestWithParam<StatCase> {};

TEST_P(ParseProcStatTest, TakesTheCommandUpToTheLastParenthesis) {
  const StatCase& c = GetParam();
  ProcStat stat;
  // An assertion, because the field checks below mean nothing if the outcome is already wrong.
  ASSERT_EQ(platform::ParseProcStat(c.text, &stat), c.parses) << c.label;
  if (!c.parses) return;
  EXPECT_EQ(stat.command, c.command);
  EXPECT_EQ(stat.state, 'S');
  EXPECT_EQ(stat.ppid, 77u);
  EXPECT_EQ(stat.threads, 3u);
  EXPECT_EQ(stat.startTime, 4242u);
  EXPECT_EQ(stat.flags, 4194560u);
  EXPECT_FALSE(stat.IsKernelThread());
}

// A command may itself look like the end of the field: in "12 (x) R 1 2 3) S 77 ..." only the last
// parenthesis closes it, giving "x) R 1 2 3" and leaving S as the state. The rejected lines
// include one that stops just before the start time and a ppid of 4294967296, one more than 32
// bits can hold.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseProcStatTest,
    ::testing::Values(
        StatCase{"plain", StatLine("12 (sleep)", kRest), true, "sleep"},
        StatCase{"blanks", StatLine("12 (my tool v2)", kRest), true, "my tool v2"},
        StatCase{"nested parentheses", StatLine("12 (a(b)c))", kRest), true, "a(b)c)"},
        StatCase{"only parentheses", StatLine("12 ()))", kRest), true, "))"},
        StatCase{"a fake tail inside", StatLine("12 (x) R 1 2 3)", kRest), true, "x) R 1 2 3"},
        StatCase{"newline", StatLine("12 (two\nlines)", kRest), true, "two\nlines"},
        StatCase{"not UTF-8", StatLine("12 (caf\xe9\xff)", kRest), true, "caf\xe9\xff"},
        StatCase{"empty", StatLine("12 ()", kRest), true, ""},
        StatCase{"no closing parenthesis", "12 (sleep S 77 9 9 0", false, ""},
        StatCase{"no opening parenthesis", StatLine("12 sleep)", kRest), false, ""},
        StatCase{"reversed", StatLine("12 )sleep(", kRest), false, ""},
        StatCase{"cut short", "12 (sleep) S 77 9 9 0 -1 4194560 1 0 0 0 5 3 0 0 20 0 3 0", false, ""},
        StatCase{"ppid not a number", "12 (s) S x 9 9 0 -1 0 1 0 0 0 5 3 0 0 20 0 3 0 4242", false, ""},
        StatCase{"ppid too large", "12 (s) S 4294967296 9 9 0 -1 0 1 0 0 0 5 3 0 0 20 0 3 0 42", false, ""},
        StatCase{"state of two letters", "12 (s) SS 77 9 9 0 -1 0 1 0 0 0 5 3 0 0 20 0 3 0 42", false, ""},
        StatCase{"nothing", "", false, ""}),
    [](const auto& info) {
      // GoogleTest allows only letters, digits and underscores in these names, so "not UTF-8"
      // becomes "not_UTF_8". Labels must still differ after this replacement.
      std::string name = info.param.label;
      for (char& ch : name) {
        // isalnum is undefined for negative values other than EOF, hence the cast for a signed
        // char.
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

// Also shows that the line needs no final newline.
TEST(ParseProcStat, ReadsAZombieState) {
  ProcStat stat;
  ASSERT_TRUE(platform::ParseProcStat("9 (worker) Z 1 9 9 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 88 0 0", &stat));
  EXPECT_EQ(stat.state, 'Z');
  EXPECT_EQ(stat.threads, 1u);
  EXPECT_EQ(stat.startTime, 88u);
}

// A process may have newlines in its own name, so stripping them all would change it: "x\n\n" has
// to keep one. Blanks are part of the name too.
TEST(ParseCommandName, DropsOnlyTheOneNewlineTheKernelAppends) {
  EXPECT_EQ(platform::ParseCommandName("sleep\n"), "sleep");
  EXPECT_EQ(platform::ParseCommandName("two\nlines\n"), "two\nlines");
  EXPECT_EQ(platform::ParseCommandName("x\n\n"), "x\n");
  EXPECT_EQ(platform::ParseCommandName(" padded \n"), " padded ");
  EXPECT_EQ(platform::ParseCommandName("\n"), "");
  EXPECT_EQ(platform::ParseCommandName(""), "");
  EXPECT_EQ(platform::ParseCommandName("unterminated"), "unterminated");
}

// The " (deleted)" mark is removed once at most, so a file whose own name ends that way keeps its
// copy. Removal comes before the check for an empty name: "/usr/bin/ (deleted)" is left with
// nothing after the slash and fails.
TEST(ExecutableBaseName, KeepsTheFileNameAsItIs) {
  struct Case {
    const char* target;
    bool named;
    const char* name;
  };
  const Case cases[] = {
      {"/usr/bin/sleep", true, "sleep"},
      {"/usr/bin/sleep (deleted)", true, "sleep"},
      {"/opt/My Tools/my tool (beta)", true, "my tool (beta)"},
      {"/x/twice (deleted) (deleted)", true, "twice (deleted)"},
      {"/usr/bin/new\nline", true, "new\nline"},
      {"/usr/bin/ lead", true, " lead"},
      {"/usr/bin/caf\xe9", true, "caf\xe9"},
      {"relative", true, "relative"},
      {"/", false, ""},
      {"/usr/bin/", false, ""},
      {"/usr/bin/ (deleted)", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    // Set anew for each case, so a failing call that writes to the output is caught.
    std::string name = "untouched";
    EXPECT_EQ(platform::ExecutableBaseName(c.target, &name), c.named) << c.target;
    EXPECT_EQ(name, c.named ? c.name : "untouched") << c.target;
  }
}

// A number has one accepted spelling: "0" passes but "0123" doesn't, nor do signs or blanks. The
// largest accepted value is 4294967295, and longer digit strings must fail rather than wrap
// around.
TEST(ParsePid, AcceptsOnlyDecimalProcessNumbers) {
  struct Case {
    const char* name;
    bool isPid;
    uint32_t pid;
  };
  const Case cases[] = {
      {"1", true, 1},     {"4194304", true, 4194304}, {"4294967295", true, 4294967295u},
      {"0", true, 0},     {"4294967296", false, 0},   {"99999999999999999999", false, 0},
      {"0123", false, 0}, {"12a", false, 0},          {"-1", false, 0},
      {"+1", false, 0},   {" 1", false, 0},           {"self", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    // 777 appears in no case, so finding it afterwards proves the output wasn't written.
    uint32_t pid = 777;
    EXPECT_EQ(platform::ParsePid(c.name, &pid), c.isPid) << c.name;
    EXPECT_EQ(pid, c.isPid ? c.pid : 777u) << c.name;
  }
}

// The limit counts bytes, not characters. With a limit of 4, "abc" plus a two-byte character would
// be cut inside that character, so only 3 bytes remain. Bytes that don't form a valid character
// get no such care and are cut at exactly the limit; this covers overlong forms, surrogates and
// values beyond U+10FFFF.
TEST(CutOnUtf8Boundary, NeverSplitsAValidCharacter) {
  struct Case {
    const char* label;
    std::string text;
    size_t max;
    std::string cut;
  };
  const Case cases[] = {
      {"short", "abc", 4, "abc"},
      {"exact", "abcd", 4, "abcd"},
      {"ascii", "abcdef", 4, "abcd"},
      {"two-byte split", "abc\xc3\xa9", 4, "abc"},
      {"two-byte whole", "ab\xc3\xa9z", 4, "ab\xc3\xa9"},
      {"three-byte split", "ab\xe2\x82\xac", 4, "ab"},
      {"three-byte whole", "a\xe2\x82\xacz", 4, "a\xe2\x82\xac"},
      {"four-byte split", "a\xf0\x9f\x98\x80", 4, "a"},
      {"four-byte whole", "\xf0\x9f\x98\x80z", 4, "\xf0\x9f\x98\x80"},
      {"broken lead kept raw", "abc\xe2zz", 4, "abc\xe2"},
      {"stray continuations raw", "\x80\x80\x80\x80\x80", 4, "\x80\x80\x80\x80"},
      {"overlong form raw", "abc\xc0\x80", 4, "abc\xc0"},
      {"surrogate raw", "ab\xed\xa0\x80", 4, "ab\xed\xa0"},
      {"beyond U+10FFFF raw", "a\xf4\x90\x80\x80", 4, "a\xf4\x90\x80"},
      {"latin-1", "caf\xe9\xe9", 4, "caf\xe9"},
      {"nothing room", "abc", 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::CutOnUtf8Boundary(c.text, c.max), c.cut) << c.label;
  }
}

// The readers on a fixture tree: what can't be read is reported as such.
TEST(ProcessFileReaders, ReadWhatTheTreeHolds) {
  // The numbers below are pids in this tree. name and stat are reused between calls, so after a
  // failed read their contents say nothing about that pid.
  platform::FixtureKernelReader tree(proctest::TreeDir("proc-names"));
  std::string name;
  ProcStat stat;

  EXPECT_TRUE(platform::ReadExecutableName(tree, 120, &name));
  EXPECT_EQ(name, "my tool v2 (beta)");
  EXPECT_TRUE(platform::ReadCommandName(tree, 120, &name));
  // The kernel keeps at most 15 bytes of a command name, so this one ends inside "(beta)" while
  // the executable link gives it whole.
  EXPECT_EQ(name, "my tool v2 (bet");
  ASSERT_TRUE(platform::ReadProcStat(tree, 120, &stat));
  EXPECT_EQ(stat.ppid, 1u);
  EXPECT_EQ(stat.threads, 4u);

  // The readers don't depend on each other: pid 121 has a usable stat line although its command
  // name can't be read.
  ASSERT_TRUE(platform::ReadProcStat(tree, 121, &stat));
  EXPECT_EQ(stat.command, "a(b)c)");
  EXPECT_FALSE(platform::ReadCommandName(tree, 121, &name));

  // An empty command name is a successful read, distinct from a missing one.
  EXPECT_TRUE(platform::ReadCommandName(tree, 127, &name));
  EXPECT_EQ(name, "");

  // No executable name is available in these three cases, and the reader returns false rather than
  // an empty name.
  EXPECT_FALSE(platform::ReadExecutableName(tree, 2, &name)) << "kernel thread";
  EXPECT_FALSE(platform::ReadExecutableName(tree, 128, &name)) << "zombie";
  EXPECT_FALSE(platform::ReadExecutableName(tree, 129, &name)) << "unreadable link";
  EXPECT_FALSE(platform::ReadProcStat(tree, 130, &stat)) << "vanished";
  EXPECT_FALSE(platform::ReadProcStat(tree, 999, &stat)) << "absent";
}

}  // namespace
