/*
 * Creates the kernel reader and the owner cache on first use and holds at most one naming, all in
 * one process-wide object. Cache and naming are built with the reader current at that moment, so
 * changing the reader drops both.
 */
#include "platform/linux/reader_session.h"

#include "platform/linux/owner_cache.h"

#include <utility>

namespace platform {

ReaderSession& ReaderSession::Get() {
  static ReaderSession session;
  return session;
}

ReaderSession::ReaderSession() = default;

ReaderSession::~ReaderSession() = default;

KernelReader& ReaderSession::Reader() {
  if (!m_reader) m_reader = std::make_shared<ProcKernelReader>();
  return *m_reader;
}

std::shared_ptr<const KernelReader> ReaderSession::SharedReader() {
  // Called for its side effect: m_reader is null until first use and after a reset.
  Reader();
  return m_reader;
}

void ReaderSession::SetReader(std::shared_ptr<KernelReader> reader) {
  m_naming.reset();
  m_kept.SetKeeping(false);
  m_owners.reset();
  m_reader = std::move(reader);
}

OwnerCache& ReaderSession::Owners() {
  if (!m_owners) m_owners = std::make_unique<OwnerCache>(SharedReader(), m_helperProgram, m_helperWanted);
  return *m_owners;
}

void ReaderSession::SetOwnerHelper(std::string program, HelperOwners::Choice wanted) {
  m_naming.reset();
  // The cache takes program and choice only when constructed, so the next Owners() must build a
  // new one.
  m_owners.reset();
  m_helperProgram = std::move(program);
  m_helperWanted = wanted;
}

std::weak_ptr<TableNaming> ReaderSession::OpenNaming(std::vector<uint32_t> owners, NamingProcesses processes) {
  // The one open before goes first, so that two lists are never held at once.
  m_naming.reset();
  m_naming = std::make_shared<TableNaming>(SharedReader(), std::move(owners), std::move(processes));
  return m_naming;
}

void ReaderSession::EndNaming(const std::weak_ptr<TableNaming>& naming) {
  // A handle from a naming since replaced doesn't match, so a late caller can't close its
  // successor.
  if (m_naming != nullptr && naming.lock() == m_naming) m_naming.reset();
}

void ReaderSession::Reset() {
  SetReader(nullptr);
  m_helperProgram = OwnerHelper::InstalledPath();
  m_helperWanted = &HelperOwners::WhenNeeded;
}

}  // namespace platform
