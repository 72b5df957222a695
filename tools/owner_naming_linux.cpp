/*
 * Both functions forward straight to static members of platform::EndpointInventory, so this layer
 * keeps no state.
 */
#include "platform/linux/endpoint_inventory.h"
#include "tools/owner_naming.h"

namespace owner_naming {

void Expect(const std::vector<uint32_t>& order) { platform::EndpointInventory::ExpectOwnerNames(order); }

bool HelperNamedLastTable() { return platform::EndpointInventory::HelperNamedLastTable(); }

}  // namespace owner_naming
