/*
 * Builds the printable form of an endpoint and decides whether it passes the user's filters. An
 * endpoint starts either from the seven texts of a window row or from a socket record whose texts
 * are made here. In MakeEndpoint the record's own numbers are written last, over anything parsed
 * from the texts. Matches then works on the finished endpoint, whichever way it was built.
 */
#include "tools/endpoint_view.h"

#include <strings.h>

#include <cstdlib>
#include <utility>

#include "snapshot/port_text.h"
#include "snapshot/tcp_table.h"

namespace {

// Text without leading digits, such as "*", gives 0.
uint16_t Port(const std::string& text) { return static_cast<uint16_t>(std::strtoul(text.c_str(), nullptr, 10)); }

std::string Text(const CString& text) { return std::string(static_cast<const char*>(text)); }

}  // namespace

SnapshotEndpoint EndpointOfCells(std::array<std::string, 7> cells) {
  SnapshotEndpoint endpoint;
  endpoint.cells = std::move(cells);
  endpoint.tcp = endpoint.cells[1] == "TCP";
  endpoint.process = endpoint.cells[0];
  endpoint.status = endpoint.cells[6];
  endpoint.localAddress = endpoint.cells[2];
  endpoint.localPort = Port(endpoint.cells[3]);
  // For UDP the remote fields stay unset, so the "*" cells don't turn into an address or port 0.
  if (endpoint.tcp) {
    endpoint.remoteAddress = endpoint.cells[4];
    endpoint.remotePort = Port(endpoint.cells[5]);
  }
  return endpoint;
}

SnapshotEndpoint MakeEndpoint(platform::EndpointRecord record, std::array<std::string, 7>* cells, const char* name) {
  SnapshotEndpoint endpoint;
  if (cells != nullptr && record.windowView) {
    // This moves the texts out of the caller's array, which must not be used for another endpoint
    // afterwards.
    endpoint = EndpointOfCells(std::move(*cells));
  } else {
    endpoint.tcp = record.tcp;
    endpoint.process = cells != nullptr ? (*cells)[0] : std::string(name ? name : "");
    endpoint.status = record.tcp ? Text(CTCPTable::TcpStateName(record.tableState)) : std::string("LISTEN");
    endpoint.localAddress = record.localAddress;
    if (record.tcp) endpoint.remoteAddress = record.remoteAddress;
    endpoint.cells = {endpoint.process,
                      record.tcp ? "TCP" : "UDP",
                      record.localAddress,
                      Text(PortText(record.localPort)),
                      record.tcp ? record.remoteAddress : "*",
                      record.tcp ? Text(PortText(record.remotePort)) : "*",
                      endpoint.status};
  }
  // From here on both branches share the record's values, which replace the protocol and ports
  // read from cell texts.
  endpoint.tcp = record.tcp;
  endpoint.family = record.family;
  endpoint.localPort = record.localPort;
  if (record.tcp) endpoint.remotePort = record.remotePort;
  // Pid 0 means that no owner is known and leaves the field unset.
  if (record.pid != 0) endpoint.pid = record.pid;
  endpoint.exe = std::move(record.exe);
  endpoint.uid = record.uid;
  endpoint.inode = record.inode;
  endpoint.netns = record.netns;
  endpoint.netnsName = std::move(record.netnsName);
  endpoint.dualStack = record.dualStack;
  return endpoint;
}

// Filters that are set must all hold; unset ones are skipped.
bool Matches(const EndpointFilter& filter, const SnapshotEndpoint& endpoint) {
  // An endpoint without a pid fails any pid filter.
  if (filter.pid && endpoint.pid != filter.pid) return false;
  if (filter.process && endpoint.process != *filter.process) return false;
  // Either end may match. An unset remote port never equals the wanted one, so UDP matches by its
  // local port alone.
  if (filter.port && endpoint.localPort != *filter.port && endpoint.remotePort != filter.port) return false;
  if (filter.state && strcasecmp(filter.state->c_str(), endpoint.status.c_str()) != 0) return false;
  // UDP has no listening state to test, so its endpoints pass.
  if (filter.listening && endpoint.tcp && endpoint.status != "LISTEN") return false;
  return true;
}
