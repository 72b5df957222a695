// The one way the layer reads the kernel: files and links below a proc root,
// and socket-diagnostics dumps. Tests point it at fixture trees.
#pragma once

#include <string>
#include <vector>

namespace platform {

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
  // One complete NETLINK_SOCK_DIAG inet dump (all states) for an address
  // family and IP protocol, as the raw bytes of every reply datagram in order.
  // Returns 0, or an errno value when the dump can't be had.
  virtual int DumpSockDiag(int family, int protocol, std::string* reply) const = 0;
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
  int DumpSockDiag(int family, int protocol, std::string* reply) const override;

  const std::string& Root() const { return m_root; }

 private:
  std::string Full(const std::string& path) const;
  std::string m_root;
};

// A recorded tree: proc files and links under <dir>/proc, and socket dumps as
// files <dir>/sock_diag/<family>-<protocol>.bin. A missing dump file reads as
// a refused netlink request, so replay falls back to the proc files.
class FixtureKernelReader : public ProcKernelReader {
 public:
  explicit FixtureKernelReader(const std::string& dir);
  bool CountDir(const std::string& path, size_t* count) const override;
  int DumpSockDiag(int family, int protocol, std::string* reply) const override;

 private:
  std::string m_dir;
};

}  // namespace platform
