// The live processes as one consistent list, read through the KernelReader.
// Immutable once read, so several snapshots may share one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class KernelReader;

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

  explicit ProcessList(std::vector<ProcessListEntry> entries) : m_entries(std::move(entries)) {}

  size_t Size() const { return m_entries.size(); }
  const ProcessListEntry& operator[](size_t index) const { return m_entries[index]; }

 private:
  const std::vector<ProcessListEntry> m_entries;
};

}  // namespace platform
