/*
 * Knows no owner: each lookup answers null, so the reader behind the pointer is never created.
 */
#include "platform/inventory/owner_identity.h"

namespace platform::inventory {

// Defined though empty, since the unique_ptr's destructor needs a complete type.
struct OwnerIdentities::Reader {};

OwnerIdentities::OwnerIdentities() = default;

OwnerIdentities::~OwnerIdentities() = default;

const OwnerIdentity* OwnerIdentities::Find(uint32_t /*pid*/) { return nullptr; }

void OwnerIdentities::Clear() {}

}  // namespace platform::inventory
