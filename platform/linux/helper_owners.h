// Socket owners and their names from the owner helper, for a process that
// can't read other users' descriptor directories itself (see owner_helper.h).
// The choice is made once, on the first request: only for the live /proc,
// only when this process lacks the rights, and only when the helper is there
// for this user to run. A request the helper can't answer is left to the
// caller's own reads, which still name the user's own processes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/linux/kernel_reader.h"
#include "platform/linux/owner_helper.h"

namespace platform {

class HelperOwners {
 public:
  // Whether to ask the helper at all, decided on the first request.
  using Choice = bool (*)(const KernelReader& reader, const std::string& program);
  // The layer's choice, as above.
  static bool WhenNeeded(const KernelReader& reader, const std::string& program);

  // The layer takes the installed helper and WhenNeeded.
  explicit HelperOwners(const KernelReader& reader, std::string program = OwnerHelper::InstalledPath(),
                        Choice wanted = &WhenNeeded);
  ~HelperOwners();
  HelperOwners(const HelperOwners&) = delete;
  HelperOwners& operator=(const HelperOwners&) = delete;

  // The owners of the inodes (slot 0 for TCP, 1 for UDP) from the helper;
  // false when it isn't used or didn't answer.
  bool ResolveOwners(const std::vector<uint64_t>& inodes, size_t slot, std::vector<uint32_t>* owners);

  // Whether the last request was answered by the helper, and the names it
  // told with that answer, read after the table: one per owner still there.
  bool AnsweredLast() const { return m_answered; }
  const std::unordered_map<uint32_t, std::string>& LastNames() const { return m_names; }

 private:
  bool Wanted();

  const KernelReader& m_reader;
  std::string m_program;
  Choice m_choice;
  int m_wanted = -1;  // not decided yet
  std::unique_ptr<OwnerHelper> m_helper;
  bool m_answered = false;
  std::unordered_map<uint32_t, std::string> m_names;
};

// Adds to a listing in pid order the processes the helper named that it
// lacks: with /proc mounted hidepid, this user can't see them.
void AddNamedProcesses(const std::unordered_map<uint32_t, std::string>& names, std::vector<ProcessDirEntry>* listing);

}  // namespace platform
