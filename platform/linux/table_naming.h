// How the process snapshots name the owners of a table the layer handed out.
// The IP helper opens a naming with the table's owners in entry order when it
// hands the table out (ReaderSession::OpenNaming) and ends it when the
// table's block is freed; opening another, or replacing the reader, ends it
// sooner. The snapshot command opens one of its own for the owners no table
// holds, and ends it when its lookups are done.
//
// While a naming is open, what each side may rely on:
// - Every process snapshot shares one process list, read after the table:
//   each process at most once, when a walk first reaches it.
// - The layer assumes one snapshot per entry, in entry order, as the program
//   takes them: each walk starts at the owner of the entry whose turn it is,
//   yet visits every process, so another order costs time.
// - Except on the turn of an owner that is no process of the list (0, for a
//   socket nobody holds; a process gone): that walk shows one process and
//   ends, since a lookup of that owner finds none in any walk. A lookup of
//   another process on that turn would miss it, so the turns must be right.
// - A caller that names owners in an order of its own says so once (Expect);
//   the order is not guessed.
// With no naming open, each snapshot reads a list of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/linux/kernel_reader.h"
#include "platform/linux/process_list.h"

namespace platform {

// The processes a naming's list is made of.
struct NamingProcesses {
  // False: none were listed; the first snapshot lists them itself.
  bool listed = false;
  std::vector<ProcessDirEntry> listing;
  // Names the owner helper told, for processes this user may not see.
  std::unordered_map<uint32_t, std::string> names;
  // Which listed processes the owner search knew as kernel threads, by
  // position.
  std::vector<bool> kernelThreads;
};

class TableNaming {
 public:
  TableNaming(std::shared_ptr<const KernelReader> reader, std::vector<uint32_t> owners, NamingProcesses processes);

  // The owners the snapshots are taken for from now on, in order, in place
  // of one per entry.
  void Expect(std::vector<uint32_t> owners);

  // Where a walk starts besides a position of the list.
  static constexpr size_t kListOrder = static_cast<size_t>(-1);
  // The turn's owner is no process of the list: the walk shows the first
  // process still there, and no other.
  static constexpr size_t kOwnerless = static_cast<size_t>(-2);

  // The list for the next snapshot and the position its walk starts at, or
  // one of the two above. Null when /proc can't be listed; the turn then
  // stays where it was.
  std::shared_ptr<const ProcessList> NextWalk(size_t* first);

 private:
  std::shared_ptr<const KernelReader> m_reader;
  std::vector<uint32_t> m_owners;
  size_t m_turn = 0;
  NamingProcesses m_processes;
  std::shared_ptr<const ProcessList> m_list;
  std::unordered_map<uint32_t, size_t> m_positions;
};

}  // namespace platform
