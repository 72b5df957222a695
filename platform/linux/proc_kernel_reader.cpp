#include "platform/linux/kernel_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace platform {

ProcKernelReader::ProcKernelReader(std::string root) : m_root(std::move(root)) {}

std::string ProcKernelReader::Full(const std::string& path) const {
  return path.empty() ? m_root : m_root + "/" + path;
}

bool ProcKernelReader::ReadFile(const std::string& path, std::string* contents) const {
  contents->clear();
  int fd = ::open(Full(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Proc files report size 0, so read until end of file in one buffer; a
  // single read of a proc file is atomic per page, which is all we rely on.
  char buf[8192];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      contents->append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      ok = false;
      break;
    }
  }
  ::close(fd);
  if (!ok) contents->clear();
  return ok;
}

bool ProcKernelReader::ReadLink(const std::string& path, std::string* target) const {
  target->clear();
  char buf[PATH_MAX + 1];
  ssize_t n = ::readlink(Full(path).c_str(), buf, sizeof buf);
  if (n < 0 || static_cast<size_t>(n) >= sizeof buf) return false;
  target->assign(buf, static_cast<size_t>(n));
  return true;
}

bool ProcKernelReader::ListDir(const std::string& path, std::vector<std::string>* names) const {
  names->clear();
  DIR* dir = ::opendir(Full(path).c_str());
  if (dir == nullptr) return false;
  while (struct dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    names->emplace_back(name);
  }
  ::closedir(dir);
  return true;
}

bool KernelReader::CountDir(const std::string& path, size_t* count) const {
  std::vector<std::string> names;
  if (!ListDir(path, &names)) return false;
  *count = names.size();
  return true;
}

bool ProcKernelReader::CountDir(const std::string& path, size_t* count) const {
  // Since Linux 6.2 a /proc/<pid>/fd directory reports its number of open
  // descriptors as its size; older kernels say 0, and then it is listed.
  struct stat info;
  if (::stat(Full(path).c_str(), &info) != 0) return false;
  if (info.st_size > 0 && path.size() > 3 && path.compare(path.size() - 3, 3, "/fd") == 0) {
    *count = static_cast<size_t>(info.st_size);
    return true;
  }
  return KernelReader::CountDir(path, count);
}

bool FixtureKernelReader::CountDir(const std::string& path, size_t* count) const {
  return KernelReader::CountDir(path, count);
}

FixtureKernelReader::FixtureKernelReader(const std::string& dir) : ProcKernelReader(dir + "/proc"), m_dir(dir) {}

int FixtureKernelReader::DumpSockDiag(int family, int protocol, std::string* reply) const {
  ProcKernelReader files(m_dir + "/sock_diag");
  if (!files.ReadFile(std::to_string(family) + "-" + std::to_string(protocol) + ".bin", reply)) return ECONNREFUSED;
  return 0;
}

}  // namespace platform
