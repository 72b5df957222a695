#include "platform/linux/recording_kernel_reader.h"

#include <sys/socket.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace platform {
namespace {

namespace fs = std::filesystem;

bool MakeParent(const fs::path& path) {
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  return !error;
}

bool WriteWhole(const fs::path& path, const std::string& bytes) {
  if (!MakeParent(path)) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool WriteLink(const fs::path& path, const std::string& target) {
  if (!MakeParent(path)) return false;
  std::error_code error;
  fs::remove(path, error);
  fs::create_symlink(target, path, error);
  return !error;
}

}  // namespace

RecordingKernelReader::RecordingKernelReader(std::shared_ptr<const KernelReader> inner, std::string dir)
    : m_inner(std::move(inner)), m_dir(std::move(dir)) {}

std::string RecordingKernelReader::ProcPath(const std::string& path) const {
  return path.empty() ? m_dir + "/proc" : m_dir + "/proc/" + path;
}

void RecordingKernelReader::Note(bool written) const {
  if (!written) m_ok = false;
}

bool RecordingKernelReader::ReadFile(const std::string& path, std::string* contents) const {
  if (!m_inner->ReadFile(path, contents)) return false;
  Note(WriteWhole(ProcPath(path), *contents));
  return true;
}

bool RecordingKernelReader::ReadLink(const std::string& path, std::string* target) const {
  if (!m_inner->ReadLink(path, target)) return false;
  Note(WriteLink(ProcPath(path), *target));
  return true;
}

bool RecordingKernelReader::ListDir(const std::string& path, std::vector<std::string>* names) const {
  if (!m_inner->ListDir(path, names)) return false;
  // Only the directory itself: its entries are recorded as they are read, so
  // a replay lists just what was looked at.
  std::error_code error;
  fs::create_directories(ProcPath(path), error);
  Note(!error);
  return true;
}

int RecordingKernelReader::DumpSockDiag(int family, int protocol, const ReplyBytes& bytes) const {
  // Recordings hold one dump per family, the form fixtures replay; the
  // two-family dump is refused so that the caller asks for those.
  if (family == AF_UNSPEC) return EAFNOSUPPORT;
  std::string reply;
  int error = m_inner->ReadSockDiagReply(family, protocol, &reply);
  const fs::path file = m_dir + "/sock_diag/" + std::to_string(family) + "-" + std::to_string(protocol) + ".bin";
  if (error == 0) {
    Note(WriteWhole(file, reply));
    bytes(reinterpret_cast<const uint8_t*>(reply.data()), reply.size());
  } else {
    // A refused dump is recorded by its absence, which replays as refused.
    std::error_code ignored;
    fs::remove(file, ignored);
  }
  return error;
}

}  // namespace platform
