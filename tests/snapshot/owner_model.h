// A small model of a machine's processes and sockets, served to the layer as
// a kernel reader: /proc files and links, and socket dumps. The model is the
// truth a fresh, uncached read of /proc would give.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/linux/kernel_reader.h"

namespace owner_model {

struct Process {
  uint64_t dirInode = 0;  // a new one for every process that takes the pid
  uint32_t ppid = 1;
  std::string name;                  // the executable's base name, also its command name
  bool readable = true;              // false: its descriptors and executable can't be read
  std::map<uint32_t, uint64_t> fds;  // descriptor -> socket inode, 0 for a pipe
};

struct Socket {
  bool tcp = true;
  uint16_t port = 0;  // unique, so a row's local port tells the socket
};

class Machine : public platform::KernelReader {
 public:
  std::map<uint32_t, Process> processes;
  std::map<uint64_t, Socket> sockets;
  // Called before each socket dump with its IP protocol: where a test
  // changes the machine between two table requests.
  std::function<void(int protocol)> beforeDump;
  // Whether every readable process's descriptors also come in one pass, as
  // the live kernel iterator gives them.
  bool onePass = false;
  // How often each process's executable link was read.
  mutable std::map<uint32_t, int> exeReads;

  // A socket is in the kernel's tables while some descriptor holds it.
  bool Alive(uint64_t inode) const;
  // What an uncached read gives: the lowest pid among the processes whose
  // descriptors can be read that hold the socket; 0 when none.
  uint32_t Owner(uint64_t inode) const;
  // The name a fresh process list shows for an owner, "Unknown" for none.
  std::string Name(uint32_t pid) const;
  // Drops the sockets no descriptor holds any more.
  void CollectClosed();

  bool ReadFile(const std::string& path, std::string* contents) const override;
  bool ReadLink(const std::string& path, std::string* target) const override;
  bool ListDir(const std::string& path, std::vector<std::string>* names) const override;
  bool ListProcesses(std::vector<platform::ProcessDirEntry>* processes) const override;
  int DumpSockDiag(int family, int protocol, const ReplyBytes& bytes) const override;
  bool ReadAllDescriptorSockets(std::vector<platform::HeldDescriptor>* descriptors) const override;

 private:
  // "<pid>/<rest>" split; false for anything else.
  const Process* Find(const std::string& path, std::string* rest) const;
};

}  // namespace owner_model
