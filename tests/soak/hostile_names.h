// Process names that are hard to show or parse, and copies of an executable
// under such file names for the churn to run.
#pragma once

#include <string>
#include <vector>

namespace soak {

// Names given with prctl(PR_SET_NAME). The kernel keeps at most 15 bytes, so
// the long one arrives cut; an empty name is only possible here.
std::vector<std::string> HostileCommandNames();

// File names for exec'd copies. A file name can't be empty or hold '/', and
// holds at most 255 bytes (NAME_MAX), so "<b>bold</b>" and a 300-byte name
// can't be file names: the markup is cut before its '/', and the long name is
// the longest Linux allows.
std::vector<std::string> HostileFileNames();

// A temporary directory holding one copy of an executable per hostile file
// name. Removed with everything in it on destruction.
class HostileCopies {
 public:
  HostileCopies(const std::string& source, const std::vector<std::string>& names);
  ~HostileCopies();
  HostileCopies(const HostileCopies&) = delete;
  HostileCopies& operator=(const HostileCopies&) = delete;

  bool Ok() const { return m_ok; }
  const std::string& Dir() const { return m_dir; }
  // Full paths of the copies, in the order of the names.
  const std::vector<std::string>& Paths() const { return m_paths; }

 private:
  std::string m_dir;
  std::vector<std::string> m_paths;
  bool m_ok = false;
};

}  // namespace soak
