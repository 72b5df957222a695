/*
 * Replays recorded proc files and socket dumps by rooting the ordinary proc reader at directories
 * inside the recording.
 */
#include "fixture_kernel_reader.h"

#include <cerrno>
#include <cstdint>
#include <string>

namespace platform {

FixtureKernelReader::FixtureKernelReader(const std::string& dir) : ProcKernelReader(dir + "/proc"), m_dir(dir) {}

int FixtureKernelReader::DumpSockDiag(int family, int protocol, const ReplyBytes& bytes) const {
  ProcKernelReader files(m_dir + "/sock_diag");
  std::string reply;
  if (!files.ReadFile(std::to_string(family) + "-" + std::to_string(protocol) + ".bin", &reply)) return ECONNREFUSED;
  // The whole dump goes over in one call, and the pointer is good only until this method returns.
  bytes(reinterpret_cast<const uint8_t*>(reply.data()), reply.size());
  return 0;
}

}  // namespace platform
