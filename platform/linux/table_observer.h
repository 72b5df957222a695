// Something that wants to see each endpoint table the IP helper hands out,
// entry for entry as the table holds it. It registers itself with
// ReaderSession::SetTableObserver; the IP helper shows each table to the one
// registered, before the table's naming opens.
#pragma once

#include <vector>

#include "platform/linux/endpoint_source.h"
#include "platform/linux/ipv4_endpoint.h"

namespace platform {

class TableObserver {
 public:
  // endpoints in table order, with the owners the table was given.
  virtual void TableHandedOut(EndpointProtocol protocol, const std::vector<Ipv4Endpoint>& endpoints) const = 0;

 protected:
  ~TableObserver() = default;
};

}  // namespace platform
