/*
 * Answers owner requests through a single OwnerHelper, created by the first request that wants it
 * and reused afterwards. ResolveOwners drops the previous answer before anything else, so
 * AnsweredLast and LastNames describe only the latest request.
 */
#include "platform/linux/helper_owners.h"

#include <algorithm>

#include "platform/linux/kernel_reader.h"

namespace platform {

HelperOwners::HelperOwners(const KernelReader& reader, std::string program, Choice wanted)
    : m_reader(reader), m_program(std::move(program)), m_choice(wanted) {}

HelperOwners::~HelperOwners() = default;

bool HelperOwners::WhenNeeded(const KernelReader& reader, const std::string& program) {
  return reader.ReadsLiveProc() && OwnerHelperWanted(reader, program);
}

bool HelperOwners::Wanted() {
  if (m_wanted < 0) m_wanted = m_choice(m_reader, m_program) ? 1 : 0;
  return m_wanted == 1;
}

bool HelperOwners::ResolveOwners(const std::vector<uint64_t>& inodes, size_t slot, std::vector<uint32_t>* owners) {
  m_answered = false;
  m_names.clear();
  if (!Wanted()) return false;
  if (!m_helper) m_helper = std::make_unique<OwnerHelper>(m_program);
  OwnerHelper::Answer answer;
  // The answer is built in a local, so on failure *owners stays as the caller passed it.
  if (!m_helper->Ask(inodes, slot, &answer)) return false;
  *owners = std::move(answer.owners);
  m_names = std::move(answer.names);
  m_answered = true;
  return true;
}

void AddNamedProcesses(const std::unordered_map<uint32_t, std::string>& names, std::vector<ProcessDirEntry>* listing) {
  const size_t listed = listing->size();
  for (const auto& named : names) {
    // The search covers only the entries listed at the start, as those appended behind them are
    // unsorted until the final sort. With pids 10 and 30 listed and 20 and 30 named, only 20 is
    // added.
    auto at = std::lower_bound(listing->begin(), listing->begin() + static_cast<ptrdiff_t>(listed), named.first,
                               [](const ProcessDirEntry& entry, uint32_t pid) { return entry.pid < pid; });
    if (at == listing->begin() + static_cast<ptrdiff_t>(listed) || at->pid != named.first) {
      listing->push_back(ProcessDirEntry{named.first, 0});
    }
  }
  std::sort(listing->begin(), listing->end(),
            [](const ProcessDirEntry& a, const ProcessDirEntry& b) { return a.pid < b.pid; });
}

}  // namespace platform
