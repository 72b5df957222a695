// The one way the layer reads the kernel: files and links below a proc root,
// and socket-diagnostics dumps. Tests point it at fixture trees.
//
// No read of a process's descriptor asks the file it refers to, or that
// file's own file system, for anything: a descriptor is known by its link
// text (or, in the one-pass read, by the kernel's own records), never by a
// stat or an open through the link. A FUSE daemon that stops answering, or
// any other stalled file system, can't stall a refresh.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A process directory of the proc root. The live /proc gives a process's
// directory a fresh inode number whenever another process takes the pid, so
// an unchanged (pid, inode) is the same process; inode 0 tells nothing.
struct ProcessDirEntry {
  uint32_t pid = 0;
  uint64_t inode = 0;
};

// One descriptor of a process, with the socket inode it refers to (0 for
// anything but a socket).
struct HeldDescriptor {
  uint32_t pid = 0;
  uint32_t fd = 0;
  uint64_t socketInode = 0;
};

class KernelReader {
 public:
  virtual ~KernelReader() = default;

  // Paths are relative to the proc root: "net/tcp", "1234/comm", "1234/fd/3".
  virtual bool ReadFile(const std::string& path, std::string* contents) const = 0;
  virtual bool ReadLink(const std::string& path, std::string* target) const = 0;
  // Names of the entries of a directory, without "." and "..", in no set order.
  virtual bool ListDir(const std::string& path, std::vector<std::string>* names) const = 0;
  // How many entries a directory has. The live /proc answers this for a
  // descriptor directory from one stat call; elsewhere the directory is listed.
  virtual bool CountDir(const std::string& path, size_t* count) const;
  // The processes of the root in ascending pid order. Here from ListDir, with
  // inode 0.
  virtual bool ListProcesses(std::vector<ProcessDirEntry>* processes) const;
  // Lists <pid>/fd and hands every descriptor to got, with its link target
  // when want(fd) asked for it (read true) and an empty one otherwise. A
  // descriptor whose link can't be read any more is left out. False when the
  // directory can't be listed. Here from ListDir and ReadLink.
  using WantLink = std::function<bool(uint32_t fd)>;
  using GotLink = std::function<void(uint32_t fd, std::string_view target, bool read)>;
  virtual bool ReadDescriptors(uint32_t pid, const WantLink& want, const GotLink& got) const;
  // Reads the links of the given descriptors of a process without listing
  // them; false as soon as one can't be read (closed, or the process gone).
  // Here from ReadLink.
  virtual bool ReadDescriptorLinks(uint32_t pid, const std::vector<uint32_t>& fds, const GotLink& got) const;
  // The same two, handing over only the socket inode each descriptor refers
  // to (0 for anything that isn't a socket): all the owner search needs.
  // Both come from the link's "socket:[N]" text, which only the socket file
  // system writes: a file of another file system is no socket, whatever its
  // type and inode number say (inode numbers are unique only within one file
  // system, and any user can make a socket file on a tmpfs of their own).
  using GotSocket = std::function<void(uint32_t fd, uint64_t socketInode, bool read)>;
  virtual bool ReadDescriptorSockets(uint32_t pid, const WantLink& want, const GotSocket& got) const;
  virtual bool ReadDescriptorSocketsAt(uint32_t pid, const std::vector<uint32_t>& fds, const GotSocket& got) const;
  // The descriptors of every process at once, in no set order: the first
  // look at every process in one pass instead of a listing and a call per
  // descriptor. False, with nothing read, when the reader offers no such
  // pass; the per-process reads serve then. Here always false.
  virtual bool ReadAllDescriptorSockets(std::vector<HeldDescriptor>* descriptors) const;
  // One complete NETLINK_SOCK_DIAG inet dump (all states) for an address
  // family and IP protocol: the raw bytes of every reply datagram in order,
  // handed to `bytes` as they arrive (a reader that has the whole reply at
  // hand may hand it in one piece). Family 0 (AF_UNSPEC) asks for IPv4 and
  // IPv6 TCP sockets in one dump, a form that not every reader or kernel
  // offers. Returns 0, or an errno value when the dump can't be had; bytes
  // handed before a failure are to be dropped.
  using ReplyBytes = std::function<void(const uint8_t* data, size_t size)>;
  virtual int DumpSockDiag(int family, int protocol, const ReplyBytes& bytes) const = 0;
  // The same dump with every TCP socket's tcp_info asked for as well
  // (INET_DIAG_INFO), which SockDiagStream reads into SocketEntry::counters.
  // Only a caller that shows traffic asks for it: the kernel fills some two
  // hundred more bytes for each socket, which the window's refresh doesn't
  // pay. Here the plain dump, whose sockets then carry no counters; a reader
  // that replays or wraps another dump overrides both or neither.
  virtual int DumpSockDiagWithInfo(int family, int protocol, const ReplyBytes& bytes) const;
  // The same dump without the sockets no descriptor can hold, TIME_WAIT and
  // pending connections, whose inode is always 0: the kernel then doesn't
  // fill them, which a caller that only looks for held sockets needn't pay
  // for. Here the plain dump.
  virtual int DumpSockDiagHeld(int family, int protocol, const ReplyBytes& bytes) const;
  // The same dump gathered into one string, for recordings and tests; empty
  // on failure.
  int ReadSockDiagReply(int family, int protocol, std::string* reply) const;
  // Whether the reads go to this machine's live /proc, as the owner helper's
  // do; a reader in front of another passes its answer on.
  virtual bool ReadsLiveProc() const { return false; }
};

// Reads a proc tree at a root directory ("/proc" on the live system) and asks
// the live kernel for socket dumps.
class ProcKernelReader : public KernelReader {
 public:
  explicit ProcKernelReader(std::string root = "/proc");

  bool ReadFile(const std::string& path, std::string* contents) const override;
  bool ReadLink(const std::string& path, std::string* target) const override;
  bool ListDir(const std::string& path, std::vector<std::string>* names) const override;
  bool CountDir(const std::string& path, size_t* count) const override;
  // On a procfs root with the directories' inode numbers; elsewhere as the
  // base reader does.
  bool ListProcesses(std::vector<ProcessDirEntry>* processes) const override;
  // Links read relative to the open directory, one system call each.
  bool ReadDescriptors(uint32_t pid, const WantLink& want, const GotLink& got) const override;
  bool ReadDescriptorLinks(uint32_t pid, const std::vector<uint32_t>& fds, const GotLink& got) const override;
  // Links read relative to the open directory, into a small buffer.
  bool ReadDescriptorSockets(uint32_t pid, const WantLink& want, const GotSocket& got) const override;
  bool ReadDescriptorSocketsAt(uint32_t pid, const std::vector<uint32_t>& fds, const GotSocket& got) const override;
  // On the live /proc from a BPF iterator where this process may load one.
  bool ReadAllDescriptorSockets(std::vector<HeldDescriptor>* descriptors) const override;
  int DumpSockDiag(int family, int protocol, const ReplyBytes& bytes) const override;
  int DumpSockDiagWithInfo(int family, int protocol, const ReplyBytes& bytes) const override;
  int DumpSockDiagHeld(int family, int protocol, const ReplyBytes& bytes) const override;
  bool ReadsLiveProc() const override { return m_root == "/proc"; }

  const std::string& Root() const { return m_root; }

 private:
  std::string Full(const std::string& path) const;
  int Dump(int family, int protocol, uint8_t extensions, uint32_t states, const ReplyBytes& bytes) const;
  int DumpFromKernel(int family, int protocol, uint8_t extensions, uint32_t states, const ReplyBytes& bytes) const;
  std::string m_root;
  bool m_procfs = false;       // the root is a mounted proc file system
  bool m_fdCountSize = false;  // its fd directories tell their size (Linux 6.2+)
  mutable bool m_bothFamiliesRefused = false;
};

// The inode of a "socket:[N]" link target, or 0 for any other target.
uint64_t SocketInodeFromLink(std::string_view target);

}  // namespace platform
