/*
 * Checks the one-pass kernel read of descriptors by comparing it with what /proc lists for a
 * forked child whose table holds still. The pass must be refused, with an empty result, in another
 * pid namespace, with a wrong structure offset, or with a file that isn't the kernel's type
 * information. The positive test and the layout test skip unless run as root with readable type
 * information. The namespace test works through two nested forks and reports through exit codes,
 * because assertions in a forked process wouldn't reach the parent's test run.
 */
#include "platform/linux/descriptor_iterator.h"

#include <fcntl.h>
#include <sched.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/linux/btf_layout.h"
#include "platform/linux/kernel_reader.h"

namespace {

constexpr const char* kKernelBtf = "/sys/kernel/btf/vmlinux";

// Gives 0 when fstat fails, so a test that compares inodes must also check that the expected one
// isn't 0.
uint64_t InodeOf(int fd) {
  struct stat info;
  return ::fstat(fd, &info) == 0 ? static_cast<uint64_t>(info.st_ino) : 0;
}

// A child that holds what we hold and waits, so that its table stays put.
class ParkedChild {
 public:
  // The pipe has to exist before the fork so both processes share it. If pipe or fork fails, m_pid
  // stays below 1, which the test asserts against.
  ParkedChild() {
    if (::pipe(m_wake) != 0) return;
    m_pid = ::fork();
    if (m_pid == 0) {
      ::close(m_wake[1]);  // the parent's close is what wakes us
      char c;
      // read returns 0 once the last write end is closed, which ends the loop; only a failed read,
      // such as one cut off by a signal, goes round again.
      while (::read(m_wake[0], &c, 1) < 0) {
      }
      ::_exit(0);
    }
  }
  // The write end is closed before waitpid: the child leaves only at end of file, so the other
  // order would wait forever.
  ~ParkedChild() {
    if (m_pid > 0) {
      ::close(m_wake[1]);
      ::waitpid(m_pid, nullptr, 0);
    }
    ::close(m_wake[0]);
  }
  ParkedChild(const ParkedChild&) = delete;
  ParkedChild& operator=(const ParkedChild&) = delete;
  pid_t pid() const { return m_pid; }

 private:
  int m_wake[2] = {-1, -1};
  pid_t m_pid = -1;
};

// The one pass gives what /proc gives, descriptor for descriptor.
TEST(DescriptorIterator, ShowsWhatProcShows) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  // Forked after the socketpair, so the child inherits both ends under the same numbers.
  // SOCK_CLOEXEC takes effect at exec, not at fork.
  ParkedChild child;
  ASSERT_GT(child.pid(), 0);
  if (::geteuid() != 0 || ::access(kKernelBtf, R_OK) != 0) {
    ::close(pair[0]);
    ::close(pair[1]);
    GTEST_SKIP() << "the iterator needs root and the kernel's type information";
  }
  std::vector<platform::HeldDescriptor> all;
  ASSERT_TRUE(platform::ReadDescriptorsInKernel(kKernelBtf, &all));
  const uint32_t childPid = static_cast<uint32_t>(child.pid());
  const uint32_t self = static_cast<uint32_t>(::getpid());
  std::map<uint32_t, uint64_t> passed, own;
  // One pass returns records of many processes, so each is sorted out here by pid; keying by
  // descriptor makes the order of the records irrelevant.
  for (const platform::HeldDescriptor& d : all) {
    if (d.pid == childPid) passed[d.fd] = d.socketInode;
    if (d.pid == self) own[d.fd] = d.socketInode;
  }
  std::map<uint32_t, uint64_t> listed;
  platform::ProcKernelReader proc;
  ASSERT_TRUE(proc.ReadDescriptorSockets(
      childPid, [](uint32_t) { return true; }, [&](uint32_t fd, uint64_t inode, bool) { listed[fd] = inode; }));
  EXPECT_EQ(passed, listed);
  EXPECT_EQ(passed[static_cast<uint32_t>(pair[0])], InodeOf(pair[0]));
  // Without this, two failures would look like a match: operator[] gives 0 for a descriptor that
  // wasn't reported, and InodeOf gives 0 on error.
  EXPECT_NE(InodeOf(pair[0]), 0u);
  // Ours too, without the iterator's own descriptors: each one is open.
  EXPECT_EQ(own[static_cast<uint32_t>(pair[1])], InodeOf(pair[1]));
  // F_GETFD gives -1 for a closed descriptor, so one that the pass opened for itself and has
  // closed since would show up here.
  for (const auto& [fd, inode] : own) EXPECT_NE(::fcntl(static_cast<int>(fd), F_GETFD), -1) << fd;
  ::close(pair[0]);
  ::close(pair[1]);
}

// In a pid namespace of its own, the kernel's pids aren't the process's:
// the pass is refused, both before it's loaded and by its own check.
TEST(DescriptorIterator, RefusedInAnotherPidNamespace) {
  if (::geteuid() != 0 || ::access(kKernelBtf, R_OK) != 0) {
    GTEST_SKIP() << "the iterator needs root and the kernel's type information";
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // CLONE_NEWPID leaves the caller in its old namespace and applies to children forked
    // afterwards, hence the second fork.
    if (::unshare(CLONE_NEWPID) != 0) ::_exit(10);
    const pid_t inside = ::fork();
    if (inside == 0) {
      std::vector<platform::HeldDescriptor> all;
      const bool reader = platform::ProcKernelReader().ReadAllDescriptorSockets(&all);
      // Both calls share one vector, and the exit code is a set of bits: if just the direct pass
      // succeeded and left records, it would be 2 | 4 = 6. Zero means both refused and nothing was
      // kept.
      const bool direct = platform::ReadDescriptorsInKernel(kKernelBtf, &all);
      ::_exit((reader ? 1 : 0) | (direct ? 2 : 0) | (all.empty() ? 0 : 4));
    }
    // The middle process hands the inner exit code on unchanged, or 20 if the inner process didn't
    // exit by itself.
    int status = 0;
    ::waitpid(inside, &status, 0);
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 20);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the reader passed, 2: the iterator passed, 4: records kept, 10: no unshare";
}

// Finds the running kernel's layout from its type information. False means the file couldn't be
// opened or the layout wasn't found.
bool LiveLayout(platform::IteratorLayout* layout) {
  const int fd = ::open(kKernelBtf, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool found = platform::FindIteratorLayout(
      [fd](uint64_t offset, void* buffer, size_t size) -> long {
        // pread takes its offset from the call, so the search may jump about in the file without
        // seeks.
        return ::pread(fd, buffer, size, static_cast<off_t>(offset));
      },
      layout);
  ::close(fd);
  return found;
}

// Each offset the program reads is proven by the check: with any one of them
// wrong, the pass is refused (by the kernel's verifier or by the check)
// rather than believed.
TEST(DescriptorIterator, RefusesALayoutWithAnyWrongOffset) {
  platform::IteratorLayout live;
  if (::geteuid() != 0 || !LiveLayout(&live))
    GTEST_SKIP() << "the iterator needs root and the kernel's type information";
  std::vector<platform::HeldDescriptor> all;
  // The unchanged layout must work first; otherwise the refusals below would prove nothing about
  // the offsets.
  ASSERT_TRUE(platform::ReadDescriptorsWithLayout(live, &all));
  using Layout = platform::IteratorLayout;
  const struct {
    const char* what;
    void (*wrong)(Layout*);
  } cases[] = {
      {"pid read as the tgid", [](Layout* l) { l->taskPid = l->taskTgid; }},
      {"tgid read as the pid", [](Layout* l) { l->taskTgid = l->taskPid; }},
      {"f_inode off by 8", [](Layout* l) { l->fileInode += 8; }},
      {"i_mode off by 2", [](Layout* l) { l->inodeMode += 2; }},
      {"i_ino off by 8", [](Layout* l) { l->inodeIno += 8; }},
      {"i_sb off by 8", [](Layout* l) { l->inodeSb += 8; }},
      {"s_dev off by 4", [](Layout* l) { l->superDev += 4; }},
  };
  for (const auto& c : cases) {
    Layout layout = live;
    c.wrong(&layout);
    // Starts with a made-up record so that an empty vector afterwards shows the refusal cleared
    // it.
    all = {platform::HeldDescriptor{1, 2, 3}};
    EXPECT_FALSE(platform::ReadDescriptorsWithLayout(layout, &all)) << c.what;
    EXPECT_TRUE(all.empty()) << c.what;
  }
}

TEST(DescriptorIterator, RefusesWhatIsNotTheKernelsTypeInformation) {
  // Three ways to be wrong: a path that doesn't exist, a readable file of plain text, and a file
  // that ends at once.
  for (const char* path : {"/nonexistent/vmlinux", "/proc/self/status", "/dev/null"}) {
    std::vector<platform::HeldDescriptor> all = {platform::HeldDescriptor{1, 2, 3}};
    EXPECT_FALSE(platform::ReadDescriptorsInKernel(path, &all)) << path;
    EXPECT_TRUE(all.empty()) << path;
  }
}

}  // namespace
