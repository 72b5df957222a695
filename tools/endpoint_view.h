// One endpoint as portlens-snapshot prints it: the window's seven texts and
// the fields the machine-readable formats add.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/endpoint_inventory.h"
#include "tools/snapshot_options.h"

struct SnapshotEndpoint {
  bool tcp = false;
  int family = 4;
  std::string localAddress;
  uint16_t localPort = 0;
  std::optional<std::string> remoteAddress;  // null for UDP
  std::optional<uint16_t> remotePort;
  std::string status;
  std::optional<uint32_t> pid;
  std::string process;
  std::optional<std::string> exe;
  uint32_t uid = 0;
  uint64_t inode = 0;
  uint64_t netns = 0;
  std::optional<std::string> netnsName;
  bool dualStack = false;
  // Process, Protocol, Local Address, Local Port, Remote Address, Remote
  // Port, Status: as the window shows them.
  std::array<std::string, 7> cells;
};

// The endpoint of a record. cells are the texts of the window row of the
// same socket, or null; a record that is that row takes all its texts from
// them, another one only the Process text. name is the Process text when
// there are none.
SnapshotEndpoint MakeEndpoint(platform::EndpointRecord record, std::array<std::string, 7>* cells, const char* name);
// The endpoint of a window row's texts alone.
SnapshotEndpoint EndpointOfCells(std::array<std::string, 7> cells);

bool Matches(const EndpointFilter& filter, const SnapshotEndpoint& endpoint);
