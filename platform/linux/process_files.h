// Readers of one process's files below the proc root: <pid>/stat, <pid>/comm
// and the <pid>/exe link. The parsing is kept in functions of text so it can
// run on any input; none of them fails on malformed text other than by
// returning false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class KernelReader;

// The fields of <pid>/stat that the layer uses.
struct ProcStat {
  std::string command;  // between the first '(' and the last ')'
  char state = '\0';    // 'R', 'S', 'Z', ...
  uint32_t ppid = 0;
  uint32_t threads = 0;
  uint64_t startTime = 0;  // clock ticks after boot; tells a reused pid apart
  uint32_t flags = 0;      // the kernel's PF_* flags

  // Kernel threads hold no descriptors of their own.
  bool IsKernelThread() const { return (flags & 0x00200000u) != 0; }  // PF_KTHREAD
};

// A stat line: "pid (command) state ppid ... num_threads ... starttime ...".
// The command may itself hold blanks and parentheses, so it ends at the last ')'.
bool ParseProcStat(const std::string& text, ProcStat* stat);

// The contents of <pid>/comm less the one newline the kernel appends.
std::string ParseCommandName(const std::string& text);

// The base name of an exe link target, without the " (deleted)" the kernel
// appends once the file is gone. False when nothing names a file.
bool ExecutableBaseName(const std::string& linkTarget, std::string* name);

// A directory name of the proc root that names a process.
bool ParsePid(std::string_view name, uint32_t* pid);

// At most maxBytes of text, never ending inside a valid UTF-8 sequence. Bytes
// that aren't valid UTF-8 are kept as they are and cut anywhere.
std::string CutOnUtf8Boundary(const std::string& text, size_t maxBytes);

// Readers: false when the file can't be read, e.g. the process is gone.
bool ReadProcStat(const KernelReader& reader, uint32_t pid, ProcStat* stat);
bool ReadCommandName(const KernelReader& reader, uint32_t pid, std::string* name);
bool ReadExecutableName(const KernelReader& reader, uint32_t pid, std::string* name);

}  // namespace platform
