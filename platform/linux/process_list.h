// The live processes as one list, read through the KernelReader, whole or
// one entry at a time as walks reach them. Several snapshots may share one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/linux/kernel_reader.h"

namespace platform {

struct ProcessListEntry {
  uint32_t pid = 0;
  uint32_t ppid = 0;
  uint32_t threads = 0;
  // The name a user recognises: the executable's base name when its link can
  // be read, else the kernel's command name. Byte-exact and uncut.
  std::string name;
};

class ProcessList {
 public:
  // Every process of the proc root in ascending pid order; a process that
  // exits while it is read is left out. Null when the root can't be listed.
  static std::shared_ptr<const ProcessList> Read(const KernelReader& reader);
  // The processes of a listing already taken, each read when it is first
  // looked at and then kept for the list's life; one that is gone by then
  // reads as null. Nothing is carried over from an earlier list, so every
  // name is read after the listing was taken. A process in names (the owner
  // helper's, read after the same table) is shown under that name. A
  // process marked in kernelThreads (by position; empty: none) is read from
  // its stat file alone while it still is one.
  static std::shared_ptr<const ProcessList> OnDemand(std::shared_ptr<const KernelReader> reader,
                                                     const std::vector<ProcessDirEntry>& processes,
                                                     std::unordered_map<uint32_t, std::string> names = {},
                                                     const std::vector<bool>& kernelThreads = {});

  explicit ProcessList(std::vector<ProcessListEntry> entries);

  size_t Size() const { return m_entries.size(); }
  uint32_t PidAt(size_t index) const { return m_entries[index].pid; }
  // Entry index, read now if it wasn't yet; null when that process is gone.
  const ProcessListEntry* At(size_t index) const;
  // For lists read whole.
  const ProcessListEntry& operator[](size_t index) const { return *At(index); }

 private:
  enum class State : uint8_t { kUnread, kRead, kGone };
  struct Slot {
    State state = State::kUnread;
    bool kernelThread = false;
    uint64_t inode = 0;
  };

  std::shared_ptr<const KernelReader> m_reader;  // set while entries are left to read
  std::unordered_map<uint32_t, std::string> m_names;
  mutable std::vector<ProcessListEntry> m_entries;
  mutable std::vector<Slot> m_slots;
};

}  // namespace platform
