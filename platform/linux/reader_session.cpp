/*
 * Holds the process-wide reader and the owner cache built on it, both made on first use; setting
 * another reader drops the cache.
 */
#include "platform/linux/reader_session.h"

#include "platform/linux/owner_cache.h"

namespace platform {

ReaderSession& ReaderSession::Get() {
  static ReaderSession session;
  return session;
}

ReaderSession::ReaderSession() = default;

// Defined here, where OwnerCache is a complete type, as the unique_ptr needs to delete it.
ReaderSession::~ReaderSession() = default;

KernelReader& ReaderSession::Reader() {
  if (!m_reader) m_reader = std::make_shared<ProcKernelReader>();
  return *m_reader;
}

std::shared_ptr<const KernelReader> ReaderSession::SharedReader() {
  Reader();
  return m_reader;
}

void ReaderSession::SetReader(std::shared_ptr<KernelReader> reader) {
  m_owners.reset();
  m_reader = std::move(reader);
}

OwnerCache& ReaderSession::Owners() {
  if (!m_owners) m_owners = std::make_unique<OwnerCache>(SharedReader());
  return *m_owners;
}

void ReaderSession::Reset() { SetReader(nullptr); }

}  // namespace platform
