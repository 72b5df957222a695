// Wraps another reader and writes everything read through it into a directory
// in the layout of the recorded trees: proc files under <dir>/proc,
// links as symlinks, listed directories as directories, and socket dumps as
// <dir>/sock_diag/<family>-<protocol>.bin. Used to capture a live machine.
// A recording keeps every read made through it: what changed between two
// requests replays as the union of both, so record one request per directory
// where that matters.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/linux/kernel_reader.h"

namespace platform {

class RecordingKernelReader : public KernelReader {
 public:
  RecordingKernelReader(std::shared_ptr<const KernelReader> inner, std::string dir);

  bool ReadFile(const std::string& path, std::string* contents) const override;
  bool ReadLink(const std::string& path, std::string* target) const override;
  bool ListDir(const std::string& path, std::vector<std::string>* names) const override;
  int DumpSockDiag(int family, int protocol, const ReplyBytes& bytes) const override;

  // False once any write into the directory has failed.
  bool Ok() const { return m_ok; }

 private:
  std::string ProcPath(const std::string& path) const;
  void Note(bool written) const;

  std::shared_ptr<const KernelReader> m_inner;
  std::string m_dir;
  mutable bool m_ok = true;
};

}  // namespace platform
