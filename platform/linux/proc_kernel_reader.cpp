#include "platform/linux/kernel_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <functional>
#include <string_view>

#include "platform/linux/decimal_text.h"
#include "platform/linux/descriptor_iterator.h"
#include "platform/linux/process_files.h"

namespace platform {
namespace {

constexpr long kProcSuperMagic = 0x9fa0;
// The initial namespaces have fixed inode numbers (PROC_PID_INIT_INO).
constexpr const char* kInitialPidNamespace = "pid:[4026531836]";

// Closes the stream on every way out of a scope, early returns and exceptions included. It can't
// be copied, as two owners would close the same stream twice.
class DirCloser {
 public:
  explicit DirCloser(DIR* dir) : m_dir(dir) {}
  ~DirCloser() {
    if (m_dir != nullptr) ::closedir(m_dir);
  }
  DirCloser(const DirCloser&) = delete;
  DirCloser& operator=(const DirCloser&) = delete;
  DIR* get() const { return m_dir; }

 private:
  DIR* m_dir;
};

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

// Looks once at what the root is and keeps the answers. m_procfs turns on the shortcuts that need
// real procfs inodes and entry types, and m_fdCountSize the one that takes a directory's size as
// its count.
ProcKernelReader::ProcKernelReader(std::string root) : m_root(std::move(root)) {
  struct statfs fs;
  m_procfs = ::statfs(m_root.c_str(), &fs) == 0 && static_cast<long>(fs.f_type) == kProcSuperMagic;
  // Our own descriptor directory is never empty, so a size of 0 there means
  // the kernel doesn't count descriptors in it.
  struct stat self;
  m_fdCountSize = m_procfs && ::stat(Full("self/fd").c_str(), &self) == 0 && self.st_size > 0;
}

// An empty path means the root itself, which is how ListProcesses lists it.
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
      // A failure part way clears what was read, so the caller gets the whole file or nothing. A
      // process that ends during the read can cause this.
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
  // readlink cuts a long target without saying so. A result that fills the buffer may have been
  // cut and is refused; the extra byte in the buffer lets a target of exactly PATH_MAX bytes
  // through.
  if (n < 0 || static_cast<size_t>(n) >= sizeof buf) return false;
  target->assign(buf, static_cast<size_t>(n));
  return true;
}

bool ProcKernelReader::ListDir(const std::string& path, std::vector<std::string>* names) const {
  names->clear();
  DIR* dir = ::opendir(Full(path).c_str());
  if (dir == nullptr) return false;
  while (struct dirent* entry = ::readdir(dir)) {
    if (!IsDotOrDotDot(entry->d_name)) names->emplace_back(entry->d_name);
  }
  ::closedir(dir);
  return true;
}

// Gathers the pieces of a dump into one string. Returns 0 or the error from DumpSockDiag, and
// after an error the string is empty, never half a dump.
int KernelReader::ReadSockDiagReply(int family, int protocol, std::string* reply) const {
  reply->clear();
  int error = DumpSockDiag(family, protocol, [reply](const uint8_t* data, size_t size) {
    reply->append(reinterpret_cast<const char*>(data), size);
  });
  if (error != 0) reply->clear();
  return error;
}

int KernelReader::DumpSockDiagWithInfo(int family, int protocol, const ReplyBytes& bytes) const {
  return DumpSockDiag(family, protocol, bytes);
}

int KernelReader::DumpSockDiagHeld(int family, int protocol, const ReplyBytes& bytes) const {
  return DumpSockDiag(family, protocol, bytes);
}

// Counts by listing, which works for any directory; *count is left alone on failure.
bool KernelReader::CountDir(const std::string& path, size_t* count) const {
  std::vector<std::string> names;
  if (!ListDir(path, &names)) return false;
  *count = names.size();
  return true;
}

bool ProcKernelReader::CountDir(const std::string& path, size_t* count) const {
  // Since Linux 6.2 a /proc/<pid>/fd directory reports its number of open
  // descriptors as its size; elsewhere the directory is listed.
  if (!m_fdCountSize || path.size() <= 3 || path.compare(path.size() - 3, 3, "/fd") != 0) {
    // Paths that don't end in "/fd" come here too, because the size of another directory says
    // nothing about its number of entries.
    return KernelReader::CountDir(path, count);
  }
  struct stat info;
  if (::stat(Full(path).c_str(), &info) != 0) return false;
  *count = static_cast<size_t>(info.st_size);
  return true;
}

// Picks the entries whose names parse as a pid. ListDir gives names only, so the inode stays 0 in
// this version.
bool KernelReader::ListProcesses(std::vector<ProcessDirEntry>* processes) const {
  processes->clear();
  std::vector<std::string> names;
  if (!ListDir("", &names)) return false;
  for (const std::string& name : names) {
    uint32_t pid = 0;
    if (ParsePid(name, &pid)) processes->push_back(ProcessDirEntry{pid, 0});
  }
  // Directory order isn't promised, so the list is sorted to give callers ascending pids.
  std::sort(processes->begin(), processes->end(),
            [](const ProcessDirEntry& a, const ProcessDirEntry& b) { return a.pid < b.pid; });
  return true;
}

bool ProcKernelReader::ListProcesses(std::vector<ProcessDirEntry>* processes) const {
  if (!m_procfs) return KernelReader::ListProcesses(processes);
  processes->clear();
  DirCloser dir(::opendir(m_root.c_str()));
  if (dir.get() == nullptr) return false;
  while (struct dirent* entry = ::readdir(dir.get())) {
    uint32_t pid = 0;
    // Both the entry type and the inode come with the directory entry, which saves a stat for each
    // process. This relies on procfs filling in the type, hence the m_procfs test above.
    if (entry->d_type == DT_DIR && ParsePid(entry->d_name, &pid)) {
      processes->push_back(ProcessDirEntry{pid, static_cast<uint64_t>(entry->d_ino)});
    }
  }
  std::sort(processes->begin(), processes->end(),
            [](const ProcessDirEntry& a, const ProcessDirEntry& b) { return a.pid < b.pid; });
  return true;
}

// For an unwanted descriptor got is still called, with an empty target and false, so the caller
// knows that it is open. One whose link can't be read, for example because it was closed since the
// listing, is left out. The target is valid only during the call, as the string is used again.
bool KernelReader::ReadDescriptors(uint32_t pid, const WantLink& want, const GotLink& got) const {
  const std::string dir = std::to_string(pid) + "/fd";
  std::vector<std::string> names;
  if (!ListDir(dir, &names)) return false;
  std::string target;
  std::string path;
  for (const std::string& name : names) {
    uint32_t fd = 0;
    if (!ParsePid(name, &fd)) continue;
    if (!want(fd)) {
      got(fd, std::string_view(), false);
      continue;
    }
    path.assign(dir).append("/").append(name);
    if (ReadLink(path, &target)) {
      got(fd, target, true);
    }
  }
  return true;
}

// Reads exactly the descriptors given, in that order, and stops at the first that can't be read.
// got may already have been called for earlier ones when this returns false.
bool KernelReader::ReadDescriptorLinks(uint32_t pid, const std::vector<uint32_t>& fds, const GotLink& got) const {
  const std::string dir = std::to_string(pid) + "/fd/";
  std::string target;
  for (uint32_t fd : fds) {
    if (!ReadLink(dir + std::to_string(fd), &target)) return false;
    got(fd, target, true);
  }
  return true;
}

uint64_t SocketInodeFromLink(std::string_view target) {
  constexpr std::string_view kPrefix = "socket:[";
  // The shortest text accepted has one character between the brackets; "socket:[]" is refused.
  if (target.size() <= kPrefix.size() + 1 || target.substr(0, kPrefix.size()) != kPrefix || target.back() != ']') {
    return 0;
  }
  uint64_t inode = 0;
  // "socket:[12345]" has 14 characters and the prefix 8, so 14 - 8 - 1 = 5 characters are parsed.
  // Text that isn't a number gives 0, the same as a descriptor that is no socket.
  return ParseDecimal64(target.substr(kPrefix.size(), target.size() - kPrefix.size() - 1), &inode) ? inode : 0;
}

// Passes on the calls of ReadDescriptors with the link text turned into an inode. An inode of 0
// with read true means something other than a socket; with read false the descriptor wasn't looked
// at.
bool KernelReader::ReadDescriptorSockets(uint32_t pid, const WantLink& want, const GotSocket& got) const {
  return ReadDescriptors(pid, want, [&got](uint32_t fd, std::string_view target, bool read) {
    got(fd, read ? SocketInodeFromLink(target) : 0, read);
  });
}

bool KernelReader::ReadDescriptorSocketsAt(uint32_t pid, const std::vector<uint32_t>& fds, const GotSocket& got) const {
  return ReadDescriptorLinks(pid, fds, [&got](uint32_t fd, std::string_view target, bool read) {
    got(fd, SocketInodeFromLink(target), read);
  });
}

namespace {

// What a descriptor of an open /proc/<pid>/fd refers to: a socket's inode,
// 0 for anything else. False when it is gone. The link's text is made by
// /proc from the open file, so reading it never asks the file's own file
// system anything (a stat would, and a stalled FUSE daemon would stall us).
// Only the socket file system names its files "socket:[N]"; every other
// file's text is a path that begins with '/', or another file system's
// pseudo name, so a socket file on a tmpfs with a colliding inode number is
// no socket here.
bool LinkedSocket(int dirFd, const char* name, uint64_t* inode) {
  char target[64];  // more than "socket:[18446744073709551615]"
  const ssize_t n = ::readlinkat(dirFd, name, target, sizeof target);
  if (n < 0) return false;
  // A cut text is a long path: no socket.
  *inode = static_cast<size_t>(n) < sizeof target
               ? SocketInodeFromLink(std::string_view(target, static_cast<size_t>(n)))
               : 0;
  return true;
}

// Every descriptor of an fd directory, with the open directory to read it
// through. False when the directory can't be opened. The entries are read
// straight into a buffer on the stack, without a directory stream.
bool ForEachDescriptor(const std::string& path,
                       const std::function<void(int dirFd, const char* name, uint32_t fd)>& each) {
  const int dirFd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return false;
  // Entries are read in place as dirent64, so the buffer needs that type's alignment.
  alignas(struct dirent64) char buffer[16384];
  for (;;) {
    const ssize_t n = ::getdents64(dirFd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // An error part way ends the listing, as the end does.
    if (n <= 0) break;
    for (ssize_t offset = 0; offset < n;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + offset);
      // Records differ in length, and each tells its own. Names that aren't numbers, such as "."
      // and "..", are passed over by the parse below.
      offset += entry->d_reclen;
      uint32_t fd = 0;
      if (ParsePid(entry->d_name, &fd)) each(dirFd, entry->d_name, fd);
    }
  }
  ::close(dirFd);
  return true;
}

// The given descriptors of an fd directory, read through the open directory
// until `read` fails for one. False when it can't be opened or one failed.
bool EachListedDescriptor(const std::string& path, const std::vector<uint32_t>& fds,
                          const std::function<bool(int dirFd, const char* name, uint32_t fd)>& read) {
  // Keeping the directory open means each descriptor is looked up by its short name, without
  // resolving the whole path again, and all of them through the same process's directory.
  const int dirFd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return false;
  bool ok = true;
  for (uint32_t fd : fds) {
    if (!read(dirFd, std::to_string(fd).c_str(), fd)) {
      ok = false;
      break;
    }
  }
  ::close(dirFd);
  return ok;
}

}  // namespace

bool ProcKernelReader::ReadDescriptorSockets(uint32_t pid, const WantLink& want, const GotSocket& got) const {
  if (!m_procfs) return KernelReader::ReadDescriptorSockets(pid, want, got);
  return ForEachDescriptor(Full(std::to_string(pid) + "/fd"), [&](int dirFd, const char* name, uint32_t fd) {
    uint64_t inode = 0;
    if (!want(fd)) {
      got(fd, 0, false);
    } else if (LinkedSocket(dirFd, name, &inode)) {
      got(fd, inode, true);
    }
  });
}

bool ProcKernelReader::ReadDescriptorSocketsAt(uint32_t pid, const std::vector<uint32_t>& fds,
                                               const GotSocket& got) const {
  if (!m_procfs) return KernelReader::ReadDescriptorSocketsAt(pid, fds, got);
  return EachListedDescriptor(Full(std::to_string(pid) + "/fd"), fds, [&](int dirFd, const char* name, uint32_t fd) {
    uint64_t inode = 0;
    if (!LinkedSocket(dirFd, name, &inode)) return false;
    got(fd, inode, true);
    return true;
  });
}

// The base has no way to read all processes at once; false with an empty list sends the caller to
// the reads for single processes.
bool KernelReader::ReadAllDescriptorSockets(std::vector<HeldDescriptor>* descriptors) const {
  descriptors->clear();
  return false;
}

bool ProcKernelReader::ReadAllDescriptorSockets(std::vector<HeldDescriptor>* descriptors) const {
  // The iterator reports on the running kernel, so it would be wrong for a recorded tree or any
  // other root that isn't the live /proc.
  if (!m_procfs || !ReadsLiveProc()) return KernelReader::ReadAllDescriptorSockets(descriptors);
  // The iterator tells the kernel's own pids: in a container's pid namespace
  // it isn't worth loading (its check would refuse it anyway).
  std::string pidNamespace;
  // An unreadable link counts as a foreign namespace. There the iterator's pids would not match
  // the names under /proc.
  if (!ReadLink("self/ns/pid", &pidNamespace) || pidNamespace != kInitialPidNamespace) {
    return KernelReader::ReadAllDescriptorSockets(descriptors);
  }
  return ReadDescriptorsInKernel("/sys/kernel/btf/vmlinux", descriptors);
}

namespace {

// A link read through an open directory; false when it can't be read whole.
bool ReadLinkAt(int dirFd, const char* name, char (&target)[PATH_MAX + 1], std::string_view* text) {
  // Same limit as ReadLink. *text points into target, so it holds only until the next link is read
  // into that buffer.
  ssize_t n = ::readlinkat(dirFd, name, target, sizeof target);
  if (n < 0 || static_cast<size_t>(n) >= sizeof target) return false;
  *text = std::string_view(target, static_cast<size_t>(n));
  return true;
}

}  // namespace

bool ProcKernelReader::ReadDescriptorLinks(uint32_t pid, const std::vector<uint32_t>& fds, const GotLink& got) const {
  // One buffer serves all descriptors of the call, so got must copy any text it wants to keep.
  char target[PATH_MAX + 1];
  return EachListedDescriptor(Full(std::to_string(pid) + "/fd"), fds, [&](int dirFd, const char* name, uint32_t fd) {
    std::string_view text;
    if (!ReadLinkAt(dirFd, name, target, &text)) return false;
    got(fd, text, true);
    return true;
  });
}

// Works for a plain copy as well, since it reads the links and never follows them; that is why
// m_procfs isn't tested.
bool ProcKernelReader::ReadDescriptors(uint32_t pid, const WantLink& want, const GotLink& got) const {
  char target[PATH_MAX + 1];
  return ForEachDescriptor(Full(std::to_string(pid) + "/fd"), [&](int dirFd, const char* name, uint32_t fd) {
    std::string_view text;
    if (!want(fd)) {
      got(fd, std::string_view(), false);
    } else if (ReadLinkAt(dirFd, name, target, &text)) {
      got(fd, text, true);
    }
  });
}

}  // namespace platform
