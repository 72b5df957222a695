// The window's side: the real helper, and stand-ins that die, hang or talk
// nonsense.
#include "platform/linux/owner_helper.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "held_files.h"
#include "platform/linux/kernel_reader.h"
#include "platform/linux/owner_wire.h"

namespace {

using platform::OwnerHelper;

// A directory of stand-in helper scripts, removed afterwards.
class ScriptDir {
 public:
  // mkdtemp fills in the X's of the array in place, so the name must be a writable buffer. On
  // failure m_dir stays empty, which the tests check through Path() before they write a script.
  ScriptDir() {
    char dir[] = "/tmp/portlens-helper-test-XXXXXX";
    if (::mkdtemp(dir) != nullptr) m_dir = dir;
  }
  ~ScriptDir() {
    // rmdir removes only an empty directory, so the scripts have to go first.
    for (const std::string& file : m_files) ::unlink(file.c_str());
    if (!m_dir.empty()) ::rmdir(m_dir.c_str());
  }
  std::string Write(const std::string& name, const std::string& text, mode_t mode = 0755) {
    const std::string path = m_dir + "/" + name;
    // The temporary stream is closed at the end of this statement. That matters because Linux
    // refuses to execute a file that is still open for writing. The mode is set afterwards, since
    // a file created this way gets no execute bit.
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
    m_files.push_back(path);
    return path;
  }
  const std::string& Path() const { return m_dir; }

 private:
  std::string m_dir;
  std::vector<std::string> m_files;
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(OwnerHelper, RealHelperNamesThisProcessAsOwnerOfItsSocketsOnly) {
  helpertest::HeldFiles held;
  ASSERT_TRUE(held.Ready());
  OwnerHelper helper(PORTLENS_OWNERS_PROGRAM);
  const uint32_t self = static_cast<uint32_t>(::getpid());
  OwnerHelper::Answer answer;
  // Owners come back in the order of the inodes asked: the TCP socket gives this pid, while the
  // pipe and the file give 0 although the same process holds them.
  ASSERT_TRUE(helper.Ask({held.TcpInode(), held.PipeInode(), held.FileInode()}, 0, &answer));
  EXPECT_EQ(answer.owners, (std::vector<uint32_t>{self, 0, 0}));
  ASSERT_EQ(answer.names.size(), 1u);
  EXPECT_EQ(answer.names.at(self), helpertest::OwnName());

  ASSERT_TRUE(helper.Ask({held.UdpInode()}, 1, &answer));
  EXPECT_EQ(answer.owners, std::vector<uint32_t>{self});
  // Both requests must be served by one running helper; a count of 2 would mean it was not kept
  // between calls.
  EXPECT_EQ(helper.Starts(), 1);
}

TEST(OwnerHelper, ADeadHelperIsStartedAgain) {
  helpertest::HeldFiles held;
  ASSERT_TRUE(held.Ready());
  OwnerHelper helper(PORTLENS_OWNERS_PROGRAM);
  OwnerHelper::Answer answer;
  ASSERT_TRUE(helper.Ask({held.TcpInode()}, 0, &answer));
  const pid_t first = helper.Pid();
  ASSERT_GT(first, 0);
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  // Found dead before the next request, so that one is answered already.
  platform::ProcStat stat;
  const platform::ProcKernelReader proc;
  // kill only sends the signal, so this polls up to 400 times 5 ms, about 2 seconds, until the
  // process is a zombie or its stat can no longer be read because it has been reaped.
  for (int i = 0; i < 400 && platform::ReadProcStat(proc, static_cast<uint32_t>(first), &stat) && stat.state != 'Z';
       ++i) {
    ::usleep(5000);
  }
  ASSERT_TRUE(helper.Ask({held.TcpInode()}, 0, &answer));
  EXPECT_EQ(answer.owners, std::vector<uint32_t>{static_cast<uint32_t>(::getpid())});
  EXPECT_NE(helper.Pid(), first);
  EXPECT_EQ(helper.Starts(), 2);
}

TEST(OwnerHelper, MoreSocketsThanOneRequestCarriesAreAskedInParts) {
  helpertest::HeldFiles held;
  ASSERT_TRUE(held.Ready());
  // Two more than one request can hold, so the last inode can't travel with the first. The joined
  // answer must still match the list index by index, and an owner found in two parts must appear
  // once in names.
  std::vector<uint64_t> inodes(platform::ownerwire::kMaxInodes + 2, 0);
  // A TCP request: the same TCP listener first and last.
  inodes.front() = inodes.back() = held.TcpInode();
  OwnerHelper helper(PORTLENS_OWNERS_PROGRAM, 20000);
  OwnerHelper::Answer answer;
  ASSERT_TRUE(helper.Ask(inodes, 0, &answer));
  ASSERT_EQ(answer.owners.size(), inodes.size());
  const uint32_t self = static_cast<uint32_t>(::getpid());
  EXPECT_EQ(answer.owners.front(), self);
  EXPECT_EQ(answer.owners.back(), self);
  EXPECT_EQ(answer.owners[1], 0u);
  EXPECT_EQ(answer.names.size(), 1u);
}

TEST(OwnerHelper, BrokenHelpersGiveNoAnswerWithinBoundedTime) {
  ScriptDir dir;
  ASSERT_FALSE(dir.Path().empty());
  struct Case {
    const char* what;
    std::string program;
  };
  // In the scripts that stay alive, exec lets sleep take over the shell's process, so a signal to
  // the started pid reaches the sleeper itself and not just a shell waiting for it.
  const Case cases[] = {
      {"missing", dir.Path() + "/absent"},
      {"not executable", dir.Write("plain", "#!/bin/sh\nexit 0\n", 0644)},
      {"dies at once", dir.Write("dies", "#!/bin/sh\nexit 3\n")},
      {"reads the header and dies", dir.Write("half", "#!/bin/sh\nhead -c 12 >/dev/null\nexit 0\n")},
      {"hangs", dir.Write("hangs", "#!/bin/sh\nexec sleep 60\n")},
      {"garbage reply", dir.Write("garbage",
                                  "#!/bin/sh\nhead -c 12 >/dev/null\nprintf 'HTTP/1.1 200 OK\\r\\n\\r\\n'\n"
                                  "exec sleep 60\n")},
      {"reply cut off",
       dir.Write("cut", "#!/bin/sh\nhead -c 12 >/dev/null\nprintf 'PLOA\\0\\0\\0\\0\\1\\0\\0\\0\\7'\n")},
      {"answers a different count",
       dir.Write("count",
                 "#!/bin/sh\nhead -c 12 >/dev/null\nprintf 'PLOA\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0'\n"
                 "exec sleep 60\n")},
  };
  constexpr int kTimeoutMs = 300;
  // Far more than fits a socket's buffer, so a helper that stops reading
  // makes the write fail; SIGPIPE would end this test program.
  const std::vector<uint64_t> many(300000, 5);
  for (const Case& c : cases) {
    OwnerHelper helper(c.program, kTimeoutMs);
    const auto start = std::chrono::steady_clock::now();
    // Two rounds more than the starts allowed: the last calls must fail as well, without another
    // start, which the Starts() check after the loop confirms.
    for (int i = 0; i < OwnerHelper::kMaxStarts + 2; ++i) {
      OwnerHelper::Answer answer;
      // 42 is a marker: a failed Ask must leave the caller's answer as it was, neither cleared nor
      // half filled.
      answer.owners = {42};
      // Even rounds send a single inode, so the failure shows up mostly around the reply; odd
      // rounds send the long list, so it can strike during the write.
      EXPECT_FALSE(helper.Ask(i % 2 == 0 ? std::vector<uint64_t>{5} : many, 0, &answer)) << c.what;
      EXPECT_EQ(answer.owners, std::vector<uint32_t>{42}) << c.what;
    }
    EXPECT_TRUE(helper.GivenUp()) << c.what;
    EXPECT_EQ(helper.Starts(), OwnerHelper::kMaxStarts) << c.what;
    // Each start waits at most its timeout; a hang would never come back.
    EXPECT_LT(SecondsSince(start), OwnerHelper::kMaxStarts * kTimeoutMs / 1000.0 + 5.0) << c.what;
  }
}

TEST(OwnerHelper, WantedOnlyWhenOthersCantBeReadAndTheHelperRuns) {
  ScriptDir dir;
  ASSERT_FALSE(dir.Path().empty());
  const std::string plain = dir.Write("plain", "not a program\n", 0644);
  // An empty tree: init's descriptors can't be listed.
  const platform::ProcKernelReader empty(dir.Path());
  EXPECT_FALSE(platform::CanReadOthersDescriptors(empty));
  EXPECT_TRUE(platform::OwnerHelperWanted(empty, PORTLENS_OWNERS_PROGRAM));
  // The reader is the same in these checks, so the program alone decides: a file without execute
  // permission and an absent path both turn the helper down.
  EXPECT_FALSE(platform::OwnerHelperWanted(empty, plain));
  EXPECT_FALSE(platform::OwnerHelperWanted(empty, dir.Path() + "/absent"));

  // Root reads every process itself; an ordinary user without the
  // capabilities can't.
  const platform::ProcKernelReader live;
  // Asserted for root only, because another user may have been given the capabilities and the
  // result would then depend on the machine.
  if (::geteuid() == 0) {
    EXPECT_TRUE(platform::CanReadOthersDescriptors(live));
    EXPECT_FALSE(platform::OwnerHelperWanted(live, PORTLENS_OWNERS_PROGRAM));
  }
  // The path must be absolute, so that it doesn't depend on the working directory. An empty path
  // gives an empty substring and fails here too.
  EXPECT_EQ(std::string(OwnerHelper::InstalledPath()).substr(0, 1), "/");
}

}  // namespace
