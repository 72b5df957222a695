/*
 * Fills an endpoint's display cells and tests an endpoint against the filter options.
 */
#include "tools/endpoint_view.h"

#include <strings.h>

#include "tools/row_texts.h"

void SetCells(SnapshotEndpoint* e) {
  e->cells =
      row_texts::Cells(e->process, e->tcp, e->localAddress, e->localPort, e->remoteAddress, e->remotePort, e->status);
}

bool Matches(const EndpointFilter& filter, const SnapshotEndpoint& endpoint) {
  if (filter.pid && endpoint.pid != filter.pid) return false;
  if (filter.process && endpoint.process != *filter.process) return false;
  // A UDP endpoint's null remotePort equals no wanted port, so only its local port can match.
  if (filter.port && endpoint.localPort != *filter.port && endpoint.remotePort != filter.port) return false;
  if (filter.state && strcasecmp(filter.state->c_str(), endpoint.status.c_str()) != 0) return false;
  // UDP endpoints pass whatever their status.
  if (filter.listening && endpoint.tcp && endpoint.status != "LISTEN") return false;
  return true;
}
