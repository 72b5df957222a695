/*
 * Supplies awkward process and file names, and builds a temporary directory with an executable
 * copy of one source file under each file name. The constructor stops at the first failure and
 * leaves Ok false; the destructor clears whatever was made up to then.
 */
#include "tests/soak/hostile_names.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace soak {

std::vector<std::string> HostileCommandNames() {
  return {
      "a(b)c)", "))", "", "\n", "<b>bold</b>", "caf\xe9\xff", "two\nlines", std::string(300, 'L'),
  };
}

std::vector<std::string> HostileFileNames() {
  // 255 bytes with a 3-byte character at the end, the longest file name.
  std::string longest(252, 'N');
  longest += "\xe2\x82\xac";
  return {
      "a(b)c)", "))", "\n", "line\nbreak", "<b>bold<", "<img src=x>", "caf\xe9\xff", " blank ", longest,
  };
}

HostileCopies::HostileCopies(const std::string& source, const std::vector<std::string>& names) {
  char pattern[] = "/tmp/portlens-churn-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return;
  m_dir = pattern;
  for (const std::string& name : names) {
    std::string path = m_dir + "/" + name;
    std::ifstream from(source, std::ios::binary);
    std::ofstream to(path, std::ios::binary);
    to << from.rdbuf();
    to.close();
    // The target is closed first, so that a failed final flush shows in its state too. An empty
    // source also fails here, because inserting no characters sets the stream's failbit.
    if (!from || !to || chmod(path.c_str(), 0755) != 0) return;
    m_paths.push_back(path);
  }
  m_ok = true;
}

HostileCopies::~HostileCopies() {
  if (m_dir.empty()) return;
  // Links made beside the copies are removed with them.
  if (DIR* dir = opendir(m_dir.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") unlink((m_dir + "/" + name).c_str());
    }
    closedir(dir);
  }
  // Succeeds only on an empty directory, hence the unlinking first.
  rmdir(m_dir.c_str());
}

}  // namespace soak
