#include "platform/linux/network_namespaces.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// A folder like /run/netns without root: links to this process's own
// namespaces stand for the bind mounts `ip netns add` makes.
class NetnsFolder {
 public:
  NetnsFolder() {
    char name[] = "/tmp/portlens-netns-XXXXXX";
    if (mkdtemp(name) != nullptr) m_dir = name;
  }
  ~NetnsFolder() {
    for (const std::string& entry : m_entries) {
      if (unlink(entry.c_str()) != 0) rmdir(entry.c_str());
    }
    if (!m_dir.empty()) rmdir(m_dir.c_str());
  }
  NetnsFolder(const NetnsFolder&) = delete;
  NetnsFolder& operator=(const NetnsFolder&) = delete;

  const std::string& Dir() const { return m_dir; }
  // The entry's path, once made by `make` (0 on success).
  std::string Add(const std::string& name, const std::function<int(const char* path)>& make) {
    const std::string path = m_dir + "/" + name;
    EXPECT_EQ(make(path.c_str()), 0) << path;
    m_entries.push_back(path);
    return path;
  }
  std::string Link(const std::string& name, const char* target) {
    return Add(name, [target](const char* path) { return symlink(target, path); });
  }

 private:
  std::string m_dir;
  std::vector<std::string> m_entries;
};

TEST(NetworkNamespaces, NamesOnlyNetworkNamespacesAndSaysWhyOthersAreLeftOut) {
  NetnsFolder folder;
  ASSERT_FALSE(folder.Dir().empty());
  folder.Link("b-net", "/proc/self/ns/net");
  const std::string uts = folder.Link("a-uts", "/proc/self/ns/uts");
  const std::string file = folder.Add("c-file", [](const char* path) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    return fd >= 0 ? close(fd) : -1;
  });
  // Opening a FIFO to read would wait for a writer.
  const std::string fifo = folder.Add("d-fifo", [](const char* path) { return mkfifo(path, 0644); });
  const std::string dir = folder.Add("e-dir", [](const char* path) { return mkdir(path, 0755); });
  // Removed since the folder was listed: no line, as for a namespace gone.
  folder.Link("f-gone", "/nonexistent/portlens");

  struct stat own;
  ASSERT_EQ(stat("/proc/self/ns/net", &own), 0);
  std::vector<std::string> skipped;
  const std::map<uint64_t, std::string> named = platform::NamedNamespaces(folder.Dir(), &skipped);
  EXPECT_EQ(named, (std::map<uint64_t, std::string>{{own.st_ino, "b-net"}}));
  const std::string why = ": not a network namespace";
  EXPECT_EQ(skipped, (std::vector<std::string>{uts + why, file + why, fifo + why, dir + why}));
}

}  // namespace
