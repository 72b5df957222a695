/*
 * Passes both calls on to the process's one reader session.
 */
#include "platform/inventory/owner_naming.h"

#include "platform/linux/owner_cache.h"
#include "platform/linux/reader_session.h"
#include "platform/linux/table_naming.h"

namespace owner_naming {

// When the session has no naming at the moment, the order is dropped without an error.
void Expect(const std::vector<uint32_t>& order) {
  if (platform::TableNaming* naming = platform::ReaderSession::Get().Naming()) naming->Expect(order);
}

bool HelperNamedLastTable() { return platform::ReaderSession::Get().Owners().Helper().AnsweredLast(); }

}  // namespace owner_naming
