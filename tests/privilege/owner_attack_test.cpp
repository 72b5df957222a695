// A hostile local user against the owner search: a socket file whose inode
// number is a victim listener's must not make its holder the listener's
// owner, and a file on a stalled FUSE file system must not stall a refresh.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/descriptor_iterator.h"
#include "platform/linux/kernel_reader.h"
#include "tests/privilege/hostile_holders.h"
#include "tests/tools/program_run.h"

namespace {

constexpr const char* kKernelBtf = "/sys/kernel/btf/vmlinux";
constexpr int kEndMs = 60000;  // far beyond what a refresh takes; a stall never ends

// The pids the command names as the owner of a local port, one per endpoint
// line, over every snapshot it printed.
std::vector<int64_t> OwnersOfPort(const std::string& ndjson, int port) {
  std::vector<int64_t> pids;
  std::istringstream lines(ndjson);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    const nlohmann::json endpoint = nlohmann::json::parse(line);
    if (endpoint.at("local_port") != port) continue;
    pids.push_back(endpoint.at("pid").is_null() ? 0 : endpoint.at("pid").get<int64_t>());
  }
  return pids;
}

std::map<uint32_t, uint64_t> SocketsOf(const platform::KernelReader& reader, pid_t pid) {
  std::map<uint32_t, uint64_t> sockets;
  EXPECT_TRUE(reader.ReadDescriptorSockets(
      static_cast<uint32_t>(pid), [](uint32_t) { return true; },
      [&](uint32_t fd, uint64_t inode, bool) { sockets[fd] = inode; }));
  return sockets;
}

TEST(OwnerAttack, SocketFileWithAVictimsInodeNumberOwnsNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the spoofer becomes nobody in namespaces of its own";
  privtest::SocketFileSpoofer spoofer;  // first, so that its pid is the lower
  privtest::ListenerProcess victim;
  ASSERT_TRUE(victim.Ready());
  ASSERT_LT(spoofer.Pid(), victim.Pid());
  std::string problem;
  if (!spoofer.Aim(victim.Inode(), &problem)) GTEST_SKIP() << "no colliding socket file here: " << problem;
  const auto held = static_cast<uint32_t>(spoofer.HeldFd());

  platform::ProcKernelReader proc;
  const std::map<uint32_t, uint64_t> spoofed = SocketsOf(proc, spoofer.Pid());
  ASSERT_EQ(spoofed.count(held), 1u);
  EXPECT_EQ(spoofed.at(held), 0u) << "a tmpfs socket file read as a socket";
  EXPECT_TRUE(proc.ReadDescriptorSocketsAt(static_cast<uint32_t>(spoofer.Pid()), {held},
                                           [](uint32_t, uint64_t inode, bool) { EXPECT_EQ(inode, 0u); }));
  std::map<uint32_t, uint64_t> victims = SocketsOf(proc, victim.Pid());
  bool victimSeen = false;
  for (const auto& [fd, inode] : victims) victimSeen = victimSeen || inode == victim.Inode();
  EXPECT_TRUE(victimSeen);

  std::vector<platform::HeldDescriptor> all;
  if (::access(kKernelBtf, R_OK) == 0) {
    ASSERT_TRUE(platform::ReadDescriptorsInKernel(kKernelBtf, &all));
    size_t spooferRecords = 0, victimRecords = 0;
    for (const platform::HeldDescriptor& d : all) {
      if (d.pid == static_cast<uint32_t>(spoofer.Pid()) && d.fd == held) {
        ++spooferRecords;
        EXPECT_EQ(d.socketInode, 0u) << "the one-pass read took a tmpfs socket file for a socket";
      }
      if (d.pid == static_cast<uint32_t>(victim.Pid()) && d.socketInode == victim.Inode()) ++victimRecords;
    }
    EXPECT_EQ(spooferRecords, 1u);
    EXPECT_EQ(victimRecords, 1u);
  }

  // The command's first look (the one-pass read as root) and the ticks after
  // it (the /proc reads) all name the listener's real holder.
  const std::string port = std::to_string(victim.Port());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--port", port, "--format", "ndjson"},
        {"--port", port, "--format", "ndjson", "--count", "3", "--interval", "0.1"}}) {
    const tool_test::ProgramResult run = tool_test::RunProgram(PORTLENS_SNAPSHOT_PROGRAM, args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<int64_t> owners = OwnersOfPort(run.out, victim.Port());
    EXPECT_EQ(owners.size(), args.size() == 4 ? 1u : 3u) << run.out;
    for (int64_t pid : owners) EXPECT_EQ(pid, victim.Pid()) << "spoofer " << spoofer.Pid() << "\n" << run.out;
  }
}

// The holder appears after the first tick, so the ticks after it find it
// in their own reads.
TEST(OwnerAttack, StalledFuseFileStallsNoTick) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a FUSE file system";
  privtest::StalledFuseFile fuse;
  if (!fuse.Problem().empty()) GTEST_SKIP() << "no FUSE file system here: " << fuse.Problem();
  tool_test::RunningProgram watch(PORTLENS_SNAPSHOT_PROGRAM, {"--count", "4", "--interval", "0.5"});
  ASSERT_TRUE(watch.Started());
  ASSERT_NE(watch.ReadUntil("\n\n", 0, kEndMs), std::string::npos) << "no first snapshot";
  ASSERT_GT(fuse.StartHolder(), 0) << fuse.Problem();
  EXPECT_EQ(watch.Wait(kEndMs), 0) << "a tick waited for the stalled file system";
}

// A one-shot look that meets the holder at once, in every way it can read.
TEST(OwnerAttack, StalledFuseFileStallsNoOneShot) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a FUSE file system";
  privtest::StalledFuseFile fuse;
  if (!fuse.Problem().empty()) GTEST_SKIP() << "no FUSE file system here: " << fuse.Problem();
  const pid_t holder = fuse.StartHolder();
  ASSERT_GT(holder, 0) << fuse.Problem();
  tool_test::RunningProgram once(PORTLENS_SNAPSHOT_PROGRAM, {});
  EXPECT_EQ(once.Wait(kEndMs), 0);
  // The /proc reads themselves, in a child that can be ended if they stall.
  const pid_t reader = ::fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    platform::ProcKernelReader proc;
    size_t listed = 0, named = 0;
    std::vector<uint32_t> fds;
    const bool all = proc.ReadDescriptorSockets(
        static_cast<uint32_t>(holder), [](uint32_t) { return true; },
        [&](uint32_t fd, uint64_t, bool) {
          ++listed;
          fds.push_back(fd);
        });
    const bool at =
        proc.ReadDescriptorSocketsAt(static_cast<uint32_t>(holder), fds, [&](uint32_t, uint64_t, bool) { ++named; });
    ::_exit(all && at && listed > 0 && named == listed ? 0 : 1);
  }
  int status = -1;
  for (int waited = 0; waited < kEndMs && ::waitpid(reader, &status, WNOHANG) == 0; waited += 50) ::usleep(50000);
  if (::waitpid(reader, &status, WNOHANG) == 0) {
    ::kill(reader, SIGKILL);
    ::waitpid(reader, &status, 0);
    ADD_FAILURE() << "the descriptor reads waited for the stalled file system";
  } else {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

}  // namespace
