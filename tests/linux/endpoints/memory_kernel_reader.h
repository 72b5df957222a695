// A kernel reader held in memory: proc files, fd links and scripted socket
// dumps, for tests that need exact control over what the kernel says.
#pragma once

#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/kernel_reader.h"

namespace endpoint_test {

class MemoryKernelReader : public platform::KernelReader {
 public:
  struct Dump {
    int error = 0;
    std::string reply;
  };

  void AddFile(const std::string& path, const std::string& contents);
  // Adds "<pid>/fd/<fd>" -> target, and the directories above it.
  void AddLink(const std::string& path, const std::string& target);
  void AddDir(const std::string& path);
  // A descriptor that is listed but whose link can't be read.
  void AddUnreadableLink(const std::string& path);
  // Removes a file, link or directory (with everything below it).
  void Remove(const std::string& path);
  int LinkReads() const { return m_linkReads; }
  // A directory that exists in the listing of its parent but can't be read.
  void AddUnreadableDir(const std::string& path);
  // Dumps are handed out in order; the last one repeats.
  void QueueDump(int family, int protocol, Dump dump);

  // Every dump asked for; those that asked for tcp_info too.
  int DumpCalls(int family, int protocol) const;
  int InfoDumpCalls() const { return m_infoDumpCalls; }
  int HeldDumpCalls() const { return m_heldDumpCalls; }
  // Whether every readable process's descriptors come in one pass too, as
  // the live reader's kernel iterator gives them; how often it was asked.
  bool onePass = false;
  int OnePassReads() const { return m_onePassReads; }

  bool ReadFile(const std::string& path, std::string* contents) const override;
  bool ReadLink(const std::string& path, std::string* target) const override;
  bool ListDir(const std::string& path, std::vector<std::string>* names) const override;
  int DumpSockDiag(int family, int protocol, const ReplyBytes& bytes) const override;
  // The same queued dumps: the replies say what the kernel would have added.
  int DumpSockDiagWithInfo(int family, int protocol, const ReplyBytes& bytes) const override;
  int DumpSockDiagHeld(int family, int protocol, const ReplyBytes& bytes) const override;
  bool ReadAllDescriptorSockets(std::vector<platform::HeldDescriptor>* descriptors) const override;

 private:
  void AddEntry(const std::string& path);

  std::map<std::string, std::string> m_files;
  std::map<std::string, std::string> m_links;
  std::map<std::string, std::set<std::string>> m_dirs;
  std::set<std::string> m_unreadable;
  mutable std::map<std::pair<int, int>, std::deque<Dump>> m_dumps;
  mutable std::map<std::pair<int, int>, int> m_dumpCalls;
  mutable int m_infoDumpCalls = 0;
  mutable int m_heldDumpCalls = 0;
  mutable int m_linkReads = 0;
  mutable int m_onePassReads = 0;
};

}  // namespace endpoint_test
