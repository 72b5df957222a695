// The minimal refresh the tick is measured against, written straight on the
// system calls: one sock_diag dump each of IPv4 TCP and UDP, one pass over
// /proc/*/fd reading every descriptor's link, and one name read per distinct
// owner. It keeps nothing between runs.
#pragma once

#include <cstddef>

namespace bench {

struct ReferenceRun {
  bool ok = false;
  size_t entries = 0;  // sockets in both dumps
  size_t owned = 0;    // of them, those whose holder was found
  size_t owners = 0;   // distinct owners, each named once
};

ReferenceRun RunReferenceRefresh();

}  // namespace bench
