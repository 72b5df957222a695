#include <errno.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fixture_kernel_reader.h"
#include "platform/linux/kernel_reader.h"
#include "platform/linux/process_list.h"
#include "tests/linux/process_fixture.h"

namespace {

using platform::ProcessList;

std::map<uint32_t, platform::ProcessListEntry> ByPid(const ProcessList& list) {
  std::map<uint32_t, platform::ProcessListEntry> byPid;
  for (size_t i = 0; i < list.Size(); ++i) byPid[list[i].pid] = list[i];
  return byPid;
}

std::vector<uint32_t> Pids(const ProcessList& list) {
  std::vector<uint32_t> pids;
  for (size_t i = 0; i < list.Size(); ++i) pids.push_back(list[i].pid);
  return pids;
}

const std::string kLongName = std::string(258, 'a') + "\xe2\x82\xac" + std::string(39, 'b');

TEST(ProcessList, ListsEveryProcessOfTheTreeInPidOrder) {
  auto list = ProcessList::Read(*proctest::TreeReader("proc-names"));
  ASSERT_NE(list, nullptr);
  // 130 vanished; "self" and "uptime" are no processes.
  EXPECT_EQ(Pids(*list), (std::vector<uint32_t>{1, 2, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 131}));
}

TEST(ProcessList, NamesEachProcessAsItsUserKnowsIt) {
  auto list = ProcessList::Read(*proctest::TreeReader("proc-names"));
  ASSERT_NE(list, nullptr);
  auto byPid = ByPid(*list);
  const std::map<uint32_t, std::string> expected = {
      {1, "systemd"},              // exe link
      {2, "kthreadd"},             // kernel thread: comm
      {120, "my tool v2 (beta)"},  // exe link, not the 15-byte comm
      {121, "a(b)c)"},             // stat only
      {122, "))"},                 // stat only
      {123, "two\nlines"},         // comm with a newline inside
      {124, "new\nline"},          // exe link with a newline inside
      {125, "caf\xe9 \xff"},       // bytes kept as they are
      {126, kLongName},            // the list keeps names whole
      {127, ""},                   // empty command name
      {128, "reaped-late"},        // zombie: comm
      {129, "guarded"},            // unreadable link: comm
      {131, "updated"},            // deleted executable
  };
  for (const auto& [pid, name] : expected) {
    ASSERT_EQ(byPid.count(pid), 1u) << pid;
    EXPECT_EQ(byPid[pid].name, name) << pid;
  }
}

TEST(ProcessList, TakesParentAndThreadsFromStat) {
  auto list = ProcessList::Read(*proctest::TreeReader("proc-names"));
  ASSERT_NE(list, nullptr);
  auto byPid = ByPid(*list);
  EXPECT_EQ(byPid[1].ppid, 0u);
  EXPECT_EQ(byPid[120].ppid, 1u);
  EXPECT_EQ(byPid[120].threads, 4u);
  EXPECT_EQ(byPid[121].ppid, 120u);
  EXPECT_EQ(byPid[129].threads, 2u);
}

// A process that exits before or while its files are read is left out
// entirely, never listed with half a name.
TEST(ProcessList, LeavesOutAProcessThatExitsWhileItIsRead) {
  for (int exeReads : {0, 1}) {
    auto reader = std::make_shared<proctest::ExitingProcessReader>(proctest::TreeReader("proc-names"), 120, exeReads);
    auto list = ProcessList::Read(*reader);
    ASSERT_NE(list, nullptr);
    auto byPid = ByPid(*list);
    EXPECT_EQ(byPid.count(120), 0u) << exeReads;
    EXPECT_EQ(list->Size(), 12u) << exeReads;
  }
}

TEST(ProcessList, IsNullWhenTheRootCannotBeListed) {
  platform::FixtureKernelReader missing(proctest::TreeDir("no-such-tree"));
  EXPECT_EQ(ProcessList::Read(missing), nullptr);
}

TEST(ProcessList, FindsThisProcessOnTheLiveSystem) {
  platform::ProcKernelReader live;
  auto list = ProcessList::Read(live);
  ASSERT_NE(list, nullptr);
  auto byPid = ByPid(*list);
  const uint32_t self = static_cast<uint32_t>(getpid());
  ASSERT_EQ(byPid.count(self), 1u);
  EXPECT_EQ(byPid[self].name, program_invocation_short_name);
  EXPECT_EQ(byPid[self].ppid, static_cast<uint32_t>(getppid()));
  EXPECT_GE(byPid[self].threads, 1u);
}

}  // namespace
