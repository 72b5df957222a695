#pragma once

#include <string>

#include "platform/linux/kernel_reader.h"

namespace platform {

// A recorded tree: proc files and links under <dir>/proc, and socket dumps as
// files <dir>/sock_diag/<family>-<protocol>.bin. A missing dump file reads as
// a refused netlink request, so replay falls back to the proc files.
class FixtureKernelReader : public ProcKernelReader {
 public:
  explicit FixtureKernelReader(const std::string& dir);
  int DumpSockDiag(int family, int protocol, const ReplyBytes& bytes) const override;
  // The same recorded file: a recording keeps whatever attributes it was made with.
  int DumpSockDiagWithInfo(int family, int protocol, const ReplyBytes& bytes) const override {
    return DumpSockDiag(family, protocol, bytes);
  }
  bool ReadsLiveProc() const override { return false; }

 private:
  std::string m_dir;
};

}  // namespace platform
