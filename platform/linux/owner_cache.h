// What the layer keeps between endpoint-table requests to name owners
// quickly: the socket owners, and the process list of the table handed out
// last. It belongs to the kernel reader it reads through: made on the first
// table request, dropped when the reader is replaced (on the live system it
// lives as long as the program).
//
// The one rule for everything in it: a cached fact is used only for the same
// process (pid and /proc directory inode), and only once this request's own
// reads confirm it; anything they can't confirm is read again before the
// table is handed out. So after every request each owner and each name is
// what an uncached read of the same machine gives (socket_owners.h says how
// owners are confirmed; names are read again for every table).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/linux/helper_owners.h"
#include "platform/linux/kernel_reader.h"
#include "platform/linux/process_list.h"
#include "platform/linux/socket_owners.h"

namespace platform {

class OwnerCache {
 public:
  explicit OwnerCache(std::shared_ptr<const KernelReader> reader);

  SocketOwnerResolver& Owners() { return m_owners; }
  // The owner helper, for a process that can't read other users' owners.
  HelperOwners& Helper() { return m_helper; }

  // The table just handed out (its block) and the owners of its entries, in
  // entry order. Until the block is freed, the process snapshots that name
  // its owners share one process list, read after the table: each process
  // at most once, when a walk first reaches it.
  void OpenTable(const void* block, std::vector<uint32_t> owners);
  // The same with the processes listed by another owner search (listed
  // false: none, the first snapshot lists them itself), and the names an
  // owner helper told with its answer, and which listed processes the owner
  // search knew as kernel threads (by position).
  void OpenTable(const void* block, std::vector<uint32_t> owners, bool listed, std::vector<ProcessDirEntry> listing,
                 std::unordered_map<uint32_t, std::string> names = {}, std::vector<bool> kernelThreads = {});
  void CloseTable(const void* block);
  // For a caller that names each owner of the open table once: the owners
  // its snapshots are taken for from now on, in order, in place of one per
  // entry, so each walk still starts at its owner.
  void ExpectOwners(std::vector<uint32_t> owners);

  // The list for a new process snapshot and the position its walk should
  // start at (npos: the list's own order). Null when there is no open table,
  // or /proc can't be listed.
  std::shared_ptr<const ProcessList> TableProcesses(size_t* first);

  // Entries of the last table of each kind, to size the next one at once,
  // and whether there was one (the first is sized from the kernel's count).
  size_t lastEntries[2] = {};
  bool tableMade[2] = {};

 private:
  std::shared_ptr<const KernelReader> m_reader;
  SocketOwnerResolver m_owners;
  HelperOwners m_helper;
  const void* m_block = nullptr;
  std::vector<uint32_t> m_tableOwners;
  size_t m_taken = 0;
  bool m_listed = false;
  std::vector<ProcessDirEntry> m_listing;
  std::vector<bool> m_kernelThreads;
  std::unordered_map<uint32_t, std::string> m_names;  // the helper's, for this table
  std::shared_ptr<const ProcessList> m_processes;
  std::unordered_map<uint32_t, size_t> m_positions;
};

}  // namespace platform
