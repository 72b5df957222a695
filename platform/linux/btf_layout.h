// Where the kernel keeps the few fields the descriptor iterator reads, and
// the type id of the iterator's target, from the kernel's own type
// information (BTF, /sys/kernel/btf/vmlinux). The file is several megabytes:
// it streams past in small pieces and nothing of it is kept. The work has
// hard bounds, whatever the file holds: sections of at most kMaxBtfBytes, at
// most kMaxUnnamedDepth levels of unnamed members followed, and at most
// kMaxUnnamedMembers of them noted on each level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace platform {

struct IteratorLayout {
  uint32_t targetId = 0;  // FUNC bpf_iter_task_file
  // Byte offsets; -1 while not found.
  int32_t taskPid = -1;    // task_struct.pid
  int32_t taskTgid = -1;   // task_struct.tgid
  int32_t fileInode = -1;  // file.f_inode
  int32_t inodeMode = -1;  // inode.i_mode
  int32_t inodeIno = -1;   // inode.i_ino
  int32_t inodeSb = -1;    // inode.i_sb
  int32_t superDev = -1;   // super_block.s_dev

  bool Complete() const {
    return targetId != 0 && taskPid >= 0 && taskTgid >= 0 && fileInode >= 0 && inodeMode >= 0 && inodeIno >= 0 &&
           inodeSb >= 0 && superDev >= 0;
  }
};

// The kernel's file is about 6 MiB; the header's sections may reach this.
constexpr uint64_t kMaxBtfBytes = uint64_t{64} << 20;
// The kernel nests the fields a level or two deep in unnamed unions and
// structs (or typedefs of them).
constexpr int kMaxUnnamedDepth = 4;
// The kernel's structs have a few dozen unnamed members at most.
constexpr size_t kMaxUnnamedMembers = 1024;

// Reads up to `size` bytes at `offset`: the count read, 0 at the end, negative
// on an error.
using BtfRead = std::function<long(uint64_t offset, void* buffer, size_t size)>;

// False when the data isn't BTF of this machine's byte order, is cut short,
// lacks one of the names, or goes past one of the bounds.
bool FindIteratorLayout(const BtfRead& read, IteratorLayout* layout, size_t chunk = 65536);

}  // namespace platform
