/*
 * Ignores the order and reports no helper names, so callers need no platform check.
 */
#include "platform/inventory/owner_naming.h"

namespace owner_naming {

void Expect(const std::vector<uint32_t>& /*order*/) {}

bool HelperNamedLastTable() { return false; }

}  // namespace owner_naming
