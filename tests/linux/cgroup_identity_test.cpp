// The unit, cgroup and container of a process from its <pid>/cgroup text.
#include "platform/linux/cgroup_identity.h"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fixture_kernel_reader.h"
#include "platform/linux/kernel_reader.h"

namespace platform {

// Googletest finds this by argument-dependent lookup, so it has to be in the namespace of
// OwnerIdentity. Without it a failed comparison would not show the three fields as readable text.
void PrintTo(const OwnerIdentity& identity, std::ostream* out) {
  *out << "{" << identity.cgroup << ", " << identity.unit.value_or("(none)") << ", "
       << identity.container.value_or("(none)") << "}";
}

}  // namespace platform

namespace {

using platform::OwnerIdentity;

// Both ids are 64 lower-case hex digits, the form the tables below expect to be taken as a
// container id. A shorter one and one in upper case are rows of their own that must give no
// container.
const std::string kContainerId = "4f1c8a9b2d3e4f5061728394a5b6c7d8e9f00112233445566778899aabbccdde";
const std::string kOtherId = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// Converts to an empty optional of either type, so it serves for a missing unit, a missing
// container and, further down, a missing identity.
const std::nullopt_t kNoName = std::nullopt;

// An empty unit or container is an expected result in its own right: the function must then return
// no value, not an empty string.
struct PathCase {
  const char* what;
  std::string path;
  std::optional<std::string> unit;
  std::optional<std::string> container;
};

TEST(CgroupIdentity, UnitAndContainerOfRealWorldPaths) {
  const std::string docker = "docker-" + kContainerId + ".scope";
  const std::string podman = "libpod-" + kContainerId + ".scope";
  const std::string containerd = "cri-containerd-" + kContainerId + ".scope";
  const std::string crio = "crio-" + kContainerId + ".scope";
  const std::string podSlice = "kubepods-burstable-pod0f1e2d3c_4b5a_6978_8796_a5b4c3d2e1f0.slice";
  const PathCase cases[] = {
      {"a system service", "/system.slice/ssh.service", "ssh.service", kNoName},
      {"a template instance", "/system.slice/system-getty.slice/getty@tty1.service", "getty@tty1.service", kNoName},
      {"a socket unit's cgroup", "/system.slice/cups.socket", "cups.socket", kNoName},
      {"a login session", "/user.slice/user-1000.slice/session-3.scope", "session-3.scope", kNoName},
      {"the user manager", "/user.slice/user-1000.slice/user@1000.service/init.scope", "init.scope", kNoName},
      {"a user service", "/user.slice/user-1000.slice/user@1000.service/app.slice/foo.service", "foo.service", kNoName},
      {"a slice alone", "/user.slice/user-1000.slice", kNoName, kNoName},
      {"the root", "/", kNoName, kNoName},
      {"nothing", "", kNoName, kNoName},
      {"a bare suffix is no unit", "/system.slice/.service", kNoName, kNoName},
      {"Docker, systemd driver", "/system.slice/" + docker, docker, kContainerId},
      {"Docker, cgroupfs driver", "/docker/" + kContainerId, kNoName, kContainerId},
      {"systemd inside a Docker container", "/docker/" + kContainerId + "/system.slice/nginx.service", "nginx.service",
       kContainerId},
      {"a short id under /docker", "/docker/4f1c8a9b", kNoName, kNoName},
      {"upper-case hex is no id", "/docker/" + std::string(64, 'A'), kNoName, kNoName},
      {"Podman", "/machine.slice/" + podman, podman, kContainerId},
      {"rootless Podman", "/user.slice/user-1000.slice/user@1000.service/user.slice/" + podman, podman, kContainerId},
      {"Podman's monitor", "/machine.slice/libpod-conmon-" + kContainerId + ".scope",
       "libpod-conmon-" + kContainerId + ".scope", kNoName},
      {"containerd", "/system.slice/" + containerd, containerd, kContainerId},
      {"CRI-O", "/machine.slice/" + crio, crio, kContainerId},
      {"CRI-O's monitor", "/machine.slice/crio-conmon-" + kContainerId + ".scope",
       "crio-conmon-" + kContainerId + ".scope", kNoName},
      {"Kubernetes, systemd driver", "/kubepods.slice/kubepods-burstable.slice/" + podSlice + "/" + containerd,
       containerd, kContainerId},
      {"Kubernetes, cgroupfs driver", "/kubepods/burstable/pod0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0/" + kContainerId,
       kNoName, kContainerId},
      {"Kubernetes guaranteed pod, cgroupfs", "/kubepods/pod0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0/" + kContainerId,
       kNoName, kContainerId},
      {"a pod's own cgroup", "/kubepods/burstable/pod0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", kNoName, kNoName},
      {"a pod directory outside kubepods", "/machine/pod12/" + kContainerId, kNoName, kNoName},
      {"a pod in a Docker node container",
       "/system.slice/docker-" + kOtherId + ".scope/kubepods/besteffort/pod1/" + kContainerId,
       "docker-" + kOtherId + ".scope", kContainerId},
      {"doubled and trailing slashes", "//system.slice//ssh.service/", "ssh.service", kNoName},
  };
  for (const PathCase& c : cases) {
    // Adds the row's description to a failure message; the two comparisons alone would not say
    // which row failed.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(platform::UnitOfCgroup(c.path), c.unit);
    EXPECT_EQ(platform::ContainerOfCgroup(c.path), c.container);
  }
}

// Only the path is written out per row. The unit and container expected for it are computed from
// that path by the functions tested above.
struct FileCase {
  const char* what;
  std::string text;
  std::string cgroup;
};

// A process has one line per hierarchy, and the rows fix which line counts. In
// "4:memory:/docker/abc", "1:name=systemd:/system.slice/cron.service", "0::/" the systemd line
// wins, because the unified one names only the root. A controller's line is never used, so with
// nothing but those the path stays empty. The path runs from the second colon to the end of the
// line and may hold more colons.
TEST(CgroupIdentity, PathOfTheHierarchyThatNamesUnits) {
  // The path has 14 + 4096 + 8 = 4118 characters, so a line buffer of 4 KiB would cut off its
  // suffix and lose the unit.
  const std::string longPath = "/system.slice/" + std::string(4096, 'x') + ".service";
  const FileCase cases[] = {
      {"unified only", "0::/system.slice/ssh.service\n", "/system.slice/ssh.service"},
      {"no final newline", "0::/system.slice/ssh.service", "/system.slice/ssh.service"},
      {"hybrid, both name the unit",
       "12:pids:/system.slice/ssh.service\n1:name=systemd:/system.slice/ssh.service\n0::/system.slice/ssh.service\n",
       "/system.slice/ssh.service"},
      {"hybrid, only name=systemd names it", "4:memory:/docker/abc\n1:name=systemd:/system.slice/cron.service\n0::/\n",
       "/system.slice/cron.service"},
      {"older hierarchies only", "2:cpu,cpuacct:/\n1:name=systemd:/user.slice/user-1000.slice/session-3.scope\n",
       "/user.slice/user-1000.slice/session-3.scope"},
      {"in the root everywhere", "1:name=systemd:/\n0::/\n", "/"},
      {"controllers only", "4:memory:/docker/abc\n2:cpu:/docker/abc\n", ""},
      {"empty", "", ""},
      {"garbage lines around",
       "garbage\n::\n0:\n0::relative\n:name=systemd:/x.service\n\n0::/system.slice/a.service\n\x01\xff:\n",
       "/system.slice/a.service"},
      {"a colon in the path", "0::/system.slice/odd:name.service\n", "/system.slice/odd:name.service"},
      {"a 4 KiB line", "0::" + longPath + "\n", longPath},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.what);
    const OwnerIdentity identity = platform::ParseCgroupIdentity(c.text);
    EXPECT_EQ(identity.cgroup, c.cgroup);
    // Ties the parser to the path functions: whatever path it chose, the unit and container must
    // be those of that same path.
    EXPECT_EQ(identity.unit, platform::UnitOfCgroup(c.cgroup));
    EXPECT_EQ(identity.container, platform::ContainerOfCgroup(c.cgroup));
  }
  // States the unit outright, where the loop compares with UnitOfCgroup(), and covers a long last
  // line without a newline.
  EXPECT_EQ(platform::ParseCgroupIdentity("0::" + longPath).unit, std::string(4096, 'x') + ".service");
}

// Counts the files read through it.
class CountingReader : public platform::FixtureKernelReader {
 public:
  using FixtureKernelReader::FixtureKernelReader;
  // Counts before reading, so an attempt that fails is counted as well.
  bool ReadFile(const std::string& path, std::string* contents) const override {
    ++reads;
    return FixtureKernelReader::ReadFile(path, contents);
  }
  // Mutable because ReadFile() is const and the test holds the reader as a const object.
  mutable int reads = 0;
};

// Find() must read a process's file once and then answer from memory until Clear(). That includes
// failures: process 299 has no file, yet the second round must not try it again.
TEST(CgroupIdentity, RecordedProcessesReadOncePerSnapshot) {
  const CountingReader reader(PORTLENS_PROC_FIXTURES "/cgroup");
  platform::CgroupIdentityReader identities(reader);
  struct Case {
    uint32_t pid;
    // Empty when Find() must return null. Process 204 differs from that: it is found, but its
    // identity has no path, unit or container.
    std::optional<OwnerIdentity> identity;
  };
  const std::string dockerScope = "docker-" + kContainerId + ".scope";
  const Case cases[] = {
      {200, OwnerIdentity{"/system.slice/ssh.service", "ssh.service", kNoName}},
      {201, OwnerIdentity{"/user.slice/user-1000.slice/session-3.scope", "session-3.scope", kNoName}},
      {202, OwnerIdentity{"/system.slice/" + dockerScope, dockerScope, kContainerId}},
      {203, OwnerIdentity{"/docker/" + kContainerId, kNoName, kContainerId}},
      {204, OwnerIdentity{}},
      {299, kNoName},  // no such process
  };
  // The first round fills the reader's memory, and the second must give the same answers from it.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.pid);
      const OwnerIdentity* identity = identities.Find(c.pid);
      // Stops the test on a mismatch, so that neither the pointer nor the optional is dereferenced
      // below when it is empty.
      ASSERT_EQ(identity != nullptr, c.identity.has_value());
      if (identity != nullptr) {
        EXPECT_EQ(*identity, *c.identity);
      }
    }
  }
  // One read for each of the 6 processes, the missing one included. After Clear() a single lookup
  // brings the count to 7.
  const int perSnapshot = static_cast<int>(std::size(cases));
  EXPECT_EQ(reader.reads, perSnapshot);  // the second round came from what was read
  identities.Clear();
  EXPECT_NE(identities.Find(200), nullptr);
  EXPECT_EQ(reader.reads, perSnapshot + 1);
}

}  // namespace
