#include "platform/linux/owner_cache.h"

namespace platform {

OwnerCache::OwnerCache(std::shared_ptr<const KernelReader> reader)
    : m_reader(std::move(reader)), m_owners(*m_reader), m_helper(*m_reader) {}

void OwnerCache::OpenTable(const void* block, std::vector<uint32_t> owners) {
  // The processes the owners were found among, listed after the table was
  // read; their names are read when a snapshot first reaches them. When the
  // helper found the owners, the processes are listed now and the owners
  // take the names it read.
  if (!m_helper.AnsweredLast()) {
    OpenTable(block, std::move(owners), m_owners.Listed(), m_owners.Processes(), {}, m_owners.KernelThreads());
    return;
  }
  std::vector<ProcessDirEntry> listing;
  const bool listed = m_reader->ListProcesses(&listing);
  if (listed) AddNamedProcesses(m_helper.LastNames(), &listing);
  OpenTable(block, std::move(owners), listed, std::move(listing), m_helper.LastNames());
}

void OwnerCache::OpenTable(const void* block, std::vector<uint32_t> owners, bool listed,
                           std::vector<ProcessDirEntry> listing, std::unordered_map<uint32_t, std::string> names,
                           std::vector<bool> kernelThreads) {
  m_block = block;
  m_tableOwners = std::move(owners);
  m_taken = 0;
  m_listed = listed;
  m_listing = std::move(listing);
  m_names = std::move(names);
  m_kernelThreads = std::move(kernelThreads);
  m_processes.reset();
  m_positions.clear();
}

void OwnerCache::CloseTable(const void* block) {
  if (block == nullptr || block != m_block) return;
  m_block = nullptr;
  m_tableOwners.clear();
  m_listing.clear();
  m_names.clear();
  m_kernelThreads.clear();
  m_processes.reset();
  m_positions.clear();
}

void OwnerCache::ExpectOwners(std::vector<uint32_t> owners) {
  if (m_block == nullptr) return;
  m_tableOwners = std::move(owners);
  m_taken = 0;
}

std::shared_ptr<const ProcessList> OwnerCache::TableProcesses(size_t* first) {
  *first = static_cast<size_t>(-1);
  if (m_block == nullptr) return nullptr;
  if (!m_processes) {
    m_processes =
        m_listed ? ProcessList::OnDemand(m_reader, m_listing, m_names, m_kernelThreads) : ProcessList::Read(*m_reader);
    if (!m_processes) return nullptr;
    m_positions.reserve(m_processes->Size());
    for (size_t i = 0; i < m_processes->Size(); ++i) m_positions.emplace(m_processes->PidAt(i), i);
  }
  // Snapshots come one per entry, in table order: each walk starts at the
  // owner of the entry it is most likely taken for.
  if (m_taken < m_tableOwners.size()) {
    auto it = m_positions.find(m_tableOwners[m_taken]);
    if (it != m_positions.end()) *first = it->second;
  }
  ++m_taken;
  return m_processes;
}

}  // namespace platform
