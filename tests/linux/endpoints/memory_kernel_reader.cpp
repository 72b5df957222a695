#include "memory_kernel_reader.h"

#include <cerrno>

#include "platform/linux/process_files.h"

namespace endpoint_test {

// Enters the path in every directory above it: 42/fd/9 puts 9 in 42/fd, fd in 42 and 42 in the
// root. The listings are sets, so adding a path twice changes nothing.
void MemoryKernelReader::AddEntry(const std::string& path) {
  std::string child = path;
  for (;;) {
    size_t slash = child.rfind('/');
    std::string parent = slash == std::string::npos ? "" : child.substr(0, slash);
    std::string name = slash == std::string::npos ? child : child.substr(slash + 1);
    m_dirs[parent].insert(name);
    if (parent.empty()) break;
    child = parent;
  }
}

void MemoryKernelReader::AddFile(const std::string& path, const std::string& contents) {
  m_files[path] = contents;
  AddEntry(path);
}

void MemoryKernelReader::AddLink(const std::string& path, const std::string& target) {
  m_links[path] = target;
  AddEntry(path);
}

void MemoryKernelReader::AddUnreadableLink(const std::string& path) {
  // Drops any earlier target, so ReadLink fails while ListDir still shows the name.
  m_links.erase(path);
  AddEntry(path);
}

void MemoryKernelReader::AddDir(const std::string& path) {
  // Creates an empty listing if there is none and leaves an existing one as it is.
  m_dirs[path];
  AddEntry(path);
}

void MemoryKernelReader::Remove(const std::string& path) {
  // The slash in the comparison keeps siblings apart: removing 42 takes 42/stat along but not
  // 420/stat.
  auto below = [&](const std::string& p) { return p == path || p.compare(0, path.size() + 1, path + "/") == 0; };
  for (auto* table : {&m_files, &m_links}) {
    for (auto it = table->begin(); it != table->end();) it = below(it->first) ? table->erase(it) : std::next(it);
  }
  for (auto it = m_dirs.begin(); it != m_dirs.end();) it = below(it->first) ? m_dirs.erase(it) : std::next(it);
  size_t slash = path.rfind('/');
  std::string parent = slash == std::string::npos ? "" : path.substr(0, slash);
  auto dir = m_dirs.find(parent);
  // The parent loses only this name and stays listed itself, even when it is now empty.
  if (dir != m_dirs.end()) dir->second.erase(slash == std::string::npos ? path : path.substr(slash + 1));
}

void MemoryKernelReader::AddUnreadableDir(const std::string& path) {
  AddEntry(path);
  m_unreadable.insert(path);
}

void MemoryKernelReader::QueueDump(int family, int protocol, Dump dump) {
  m_dumps[{family, protocol}].push_back(std::move(dump));
}

int MemoryKernelReader::DumpCalls(int family, int protocol) const {
  auto it = m_dumpCalls.find({family, protocol});
  return it == m_dumpCalls.end() ? 0 : it->second;
}

// Builds the list from the same maps that ListDir and ReadLink use, but without adding to the link
// read count, so tests can tell the two ways apart. When onePass is off it returns false and isn't
// counted.
bool MemoryKernelReader::ReadAllDescriptorSockets(std::vector<platform::HeldDescriptor>* descriptors) const {
  descriptors->clear();
  if (!onePass) return false;
  ++m_onePassReads;
  for (const auto& [path, names] : m_dirs) {
    uint32_t pid = 0;
    const size_t slash = path.find('/');
    // Accepts only paths of the form pid/fd; anything deeper, or marked unreadable, is skipped.
    if (slash == std::string::npos || path.substr(slash) != "/fd" || m_unreadable.count(path) != 0 ||
        !platform::ParsePid(path.substr(0, slash), &pid)) {
      continue;
    }
    for (const std::string& name : names) {
      uint32_t fd = 0;
      if (!platform::ParsePid(name, &fd)) continue;
      auto link = m_links.find(path + "/" + name);
      // A descriptor whose link can't be read is still reported, with inode 0.
      const uint64_t inode = link == m_links.end() ? 0 : platform::SocketInodeFromLink(link->second);
      descriptors->push_back(platform::HeldDescriptor{pid, fd, inode});
    }
  }
  return true;
}

bool MemoryKernelReader::ReadFile(const std::string& path, std::string* contents) const {
  contents->clear();
  auto it = m_files.find(path);
  if (it == m_files.end()) return false;
  *contents = it->second;
  return true;
}

bool MemoryKernelReader::ReadLink(const std::string& path, std::string* target) const {
  target->clear();
  ++m_linkReads;
  auto it = m_links.find(path);
  if (it == m_links.end()) return false;
  *target = it->second;
  return true;
}

bool MemoryKernelReader::ListDir(const std::string& path, std::vector<std::string>* names) const {
  names->clear();
  // Checked before the listing, so the mark wins even if entries were added below the directory.
  if (m_unreadable.count(path) != 0) return false;
  auto it = m_dirs.find(path);
  if (it == m_dirs.end()) return false;
  // Reverse order, so nothing can lean on the listing being sorted.
  names->assign(it->second.rbegin(), it->second.rend());
  return true;
}

// Counts the call even if nothing is queued; that case answers ECONNREFUSED.
int MemoryKernelReader::DumpSockDiag(int family, int protocol, const ReplyBytes& bytes) const {
  ++m_dumpCalls[{family, protocol}];
  auto it = m_dumps.find({family, protocol});
  if (it == m_dumps.end() || it->second.empty()) return ECONNREFUSED;
  // Copied, because the pop below would destroy the queued one. With A and B queued, three calls
  // give A, B, B.
  Dump dump = it->second.front();
  if (it->second.size() > 1) it->second.pop_front();
  // The whole reply is passed in one piece, and a dump with an error delivers no bytes at all.
  if (dump.error == 0) bytes(reinterpret_cast<const uint8_t*>(dump.reply.data()), dump.reply.size());
  return dump.error;
}

int MemoryKernelReader::DumpSockDiagWithInfo(int family, int protocol, const ReplyBytes& bytes) const {
  ++m_infoDumpCalls;
  return DumpSockDiag(family, protocol, bytes);
}

int MemoryKernelReader::DumpSockDiagHeld(int family, int protocol, const ReplyBytes& bytes) const {
  ++m_heldDumpCalls;
  return DumpSockDiag(family, protocol, bytes);
}

}  // namespace endpoint_test
