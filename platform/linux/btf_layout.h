// Where the kernel keeps the few fields the descriptor iterator reads, and
// the type id of the iterator's target, from the kernel's own type
// information (BTF, /sys/kernel/btf/vmlinux). The file is several megabytes:
// it streams past in small pieces and nothing of it is kept.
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

  bool Complete() const {
    return targetId != 0 && taskPid >= 0 && taskTgid >= 0 && fileInode >= 0 && inodeMode >= 0 && inodeIno >= 0;
  }
};

// Reads up to `size` bytes at `offset`: the count read, 0 at the end, negative
// on an error.
using BtfRead = std::function<long(uint64_t offset, void* buffer, size_t size)>;

// False when the data isn't BTF of this machine's byte order, is cut short,
// or lacks one of the names.
bool FindIteratorLayout(const BtfRead& read, IteratorLayout* layout, size_t chunk = 65536);

}  // namespace platform
