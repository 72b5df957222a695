// GetProcessName on the live system, on both lookups.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/kernel/accounting.h"
#include "platform/kernel/seams.h"
#include "process/process_names.h"

namespace {

class LiveProcessNamesTest : public ::testing::TestWithParam<DWORD> {
 protected:
  void SetUp() override { platform::seams::SetMajorVersion(GetParam()); }
  void TearDown() override { platform::seams::ResetAll(); }
};

// A copy of sleep under a name that is long, has blanks and parentheses, run
// as a child until the test ends.
class OddlyNamedChild {
 public:
  static constexpr const char* kName = "sleep (a copy) with a long name";

  OddlyNamedChild() {
    char dir[] = "/tmp/portlens-proc-XXXXXX";
    if (mkdtemp(dir) == nullptr) return;
    m_dir = dir;
    m_path = m_dir + "/" + kName;
    {
      std::ifstream from("/bin/sleep", std::ios::binary);
      std::ofstream to(m_path, std::ios::binary);
      to << from.rdbuf();
      if (!from || !to) return;
    }
    if (chmod(m_path.c_str(), 0755) != 0) return;
    Spawn();
  }

  ~OddlyNamedChild() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    if (!m_path.empty()) unlink(m_path.c_str());
    if (!m_dir.empty()) rmdir(m_dir.c_str());
  }

  // The child's pid once it runs the copy, else 0.
  pid_t Pid() const { return m_pid; }

 private:
  // The pipe's write end closes on a successful exec, so a read that returns
  // nothing means the child now runs the copy.
  void Spawn() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    pid_t pid = fork();
    if (pid == 0) {
      char* const argv[] = {const_cast<char*>(kName), const_cast<char*>("300"), nullptr};
      execv(m_path.c_str(), argv);
      int error = errno;
      (void)!write(ends[1], &error, sizeof error);
      _exit(127);
    }
    close(ends[1]);
    int error = 0;
    ssize_t n = -1;
    if (pid > 0) {
      do {
        n = read(ends[0], &error, sizeof error);
      } while (n < 0 && errno == EINTR);
    }
    close(ends[0]);
    if (pid > 0 && n != 0) {
      waitpid(pid, nullptr, 0);
      return;
    }
    m_pid = pid;
  }

  std::string m_dir;
  std::string m_path;
  pid_t m_pid = 0;
};

TEST_P(LiveProcessNamesTest, NamesThisTestProgram) {
  const platform::Accounting before = platform::CurrentAccounting();
  EXPECT_EQ(std::string(GetProcessName(static_cast<DWORD>(getpid()))), program_invocation_short_name);
  EXPECT_EQ(platform::CurrentAccounting(), before);
}

TEST_P(LiveProcessNamesTest, NamesAChildByItsWholeExecutableName) {
  OddlyNamedChild child;
  ASSERT_GT(child.Pid(), 0) << "could not start the copy of /bin/sleep";
  EXPECT_EQ(std::string(GetProcessName(static_cast<DWORD>(child.Pid()))), OddlyNamedChild::kName);
}

INSTANTIATE_TEST_SUITE_P(BothLookups, LiveProcessNamesTest, ::testing::Values(DWORD{5}, DWORD{4}),
                         [](const auto& info) { return info.param == 4 ? "ProcessStatus" : "ToolHelp"; });

}  // namespace
