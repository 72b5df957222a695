// A child process moved into cgroups named like a service and like a Docker
// container, read back through the layer from the live /proc. Needs root and
// a writable cgroup2 hierarchy; the cgroups are removed again however the
// test ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/linux/cgroup_identity.h"
#include "platform/linux/kernel_reader.h"

namespace {

// Where the cgroup2 hierarchy is mounted; empty when it isn't.
std::string UnifiedMount() {
  std::ifstream mounts("/proc/self/mounts");
  std::string device, dir, type;
  std::string rest;
  while (mounts >> device >> dir >> type && std::getline(mounts, rest)) {
    if (type == "cgroup2") return dir;
  }
  return "";
}

// This process's cgroup in that hierarchy ("0::<path>").
std::string OwnUnifiedCgroup() {
  std::ifstream file("/proc/self/cgroup");
  std::string line;
  while (std::getline(file, line)) {
    if (line.rfind("0::", 0) == 0) return line.substr(3);
  }
  return "";
}

bool WriteText(const std::string& path, const std::string& text, int* error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  *error = ok ? 0 : errno;
  if (fd >= 0) ::close(fd);
  return ok;
}

bool PermissionError(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// A cgroup made for the test. On the way out its processes go back to
// `home` and it is removed.
class TestCgroup {
 public:
  TestCgroup(std::string dir, std::string home) : m_dir(std::move(dir)), m_home(std::move(home)) {
    m_made = ::mkdir(m_dir.c_str(), 0755) == 0;
    m_error = m_made ? 0 : errno;
  }
  ~TestCgroup() {
    if (!m_made) return;
    std::ifstream procs(m_dir + "/cgroup.procs");
    std::string pid;
    int error = 0;
    while (procs >> pid) WriteText(m_home + "/cgroup.procs", pid, &error);
    EXPECT_EQ(::rmdir(m_dir.c_str()), 0) << m_dir << ": " << std::strerror(errno);
  }
  TestCgroup(const TestCgroup&) = delete;
  TestCgroup& operator=(const TestCgroup&) = delete;

  bool Made() const { return m_made; }
  int Error() const { return m_error; }
  bool Take(pid_t pid, int* error) const { return WriteText(m_dir + "/cgroup.procs", std::to_string(pid), error); }

 private:
  std::string m_dir;
  std::string m_home;
  bool m_made = false;
  int m_error = 0;
};

// A child that waits until it is killed.
class WaitingChild {
 public:
  WaitingChild() {
    m_pid = ::fork();
    if (m_pid == 0) {
      for (;;) ::pause();
    }
  }
  ~WaitingChild() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
  }
  WaitingChild(const WaitingChild&) = delete;
  WaitingChild& operator=(const WaitingChild&) = delete;
  pid_t Pid() const { return m_pid; }

 private:
  pid_t m_pid = -1;
};

TEST(CgroupIdentityLive, ReadsTheUnitAndContainerOfAMovedProcess) {
  if (::geteuid() != 0) GTEST_SKIP() << "moving a process between cgroups needs root";
  const std::string mount = UnifiedMount();
  const std::string home = OwnUnifiedCgroup();
  if (mount.empty() || home.empty()) GTEST_SKIP() << "no cgroup2 hierarchy here";

  const std::string service = "portlens-test-" + std::to_string(::getpid()) + ".service";
  const std::string id = "5eed" + std::string(56, '0') + "cafe";
  const std::string docker = "docker-" + id + ".scope";
  const std::string homeDir = mount + (home == "/" ? "" : home);
  // Made before the child, so the child is gone before they are removed.
  const TestCgroup serviceCgroup(mount + "/" + service, homeDir);
  const TestCgroup dockerCgroup(mount + "/" + docker, homeDir);
  if (!serviceCgroup.Made() || !dockerCgroup.Made()) {
    const int error = serviceCgroup.Made() ? dockerCgroup.Error() : serviceCgroup.Error();
    if (PermissionError(error)) GTEST_SKIP() << "no write access to " << mount << ": " << std::strerror(error);
    FAIL() << "mkdir in " << mount << ": " << std::strerror(error);
  }
  const WaitingChild child;
  ASSERT_GT(child.Pid(), 0) << std::strerror(errno);
  const uint32_t pid = static_cast<uint32_t>(child.Pid());

  const platform::ProcKernelReader reader;
  platform::CgroupIdentityReader identities(reader);
  int error = 0;
  if (!serviceCgroup.Take(child.Pid(), &error)) {
    if (PermissionError(error)) GTEST_SKIP() << "can't move a process into " << service << ": " << std::strerror(error);
    FAIL() << "moving into " << service << ": " << std::strerror(error);
  }
  const platform::OwnerIdentity* identity = identities.Find(pid);
  ASSERT_NE(identity, nullptr);
  EXPECT_EQ(identity->cgroup, "/" + service);
  EXPECT_EQ(identity->unit, service);
  EXPECT_EQ(identity->container, std::nullopt);

  ASSERT_TRUE(dockerCgroup.Take(child.Pid(), &error)) << std::strerror(error);
  identities.Clear();  // a new snapshot
  identity = identities.Find(pid);
  ASSERT_NE(identity, nullptr);
  EXPECT_EQ(identity->cgroup, "/" + docker);
  EXPECT_EQ(identity->unit, docker);
  EXPECT_EQ(identity->container, id);
}

}  // namespace
