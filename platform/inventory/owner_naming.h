// What the command tells the layer under it about the owners of the tables
// it names. Each build links the one for its layer: on Linux the owner
// search learns the order the names are asked in, and says whether the
// owner helper's names came with the last table; the Windows layer names
// owners by itself.
#pragma once

#include <cstdint>
#include <vector>

namespace owner_naming {

// The owners of the open table are named once each, in this order.
void Expect(const std::vector<uint32_t>& order);
// Whether the names the owner helper told with the table just handed out
// hold for it alone.
bool HelperNamedLastTable();

}  // namespace owner_naming
