// The command line of portlens-snapshot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

enum class OutputFormat { kTsv, kCsv, kJson, kNdjson, kOpenMetrics };

// Which sockets a snapshot lists, and in which family.
enum class FamilyView {
  kIpv4,  // the window's rows
  kIpv6,  // every IPv6 socket but IPv4-mapped ones; dual-stack ones as ::
  kAll,   // each socket once: IPv4 and IPv4-mapped as 4, the rest as 6
};

struct EndpointFilter {
  std::optional<uint32_t> pid;
  std::optional<std::string> process;  // exact Process text
  std::optional<uint16_t> port;        // local or remote
  std::optional<std::string> state;    // Status text, any case
  bool listening = false;              // TCP LISTEN and every UDP socket

  bool Any() const { return pid || process || port || state || listening; }
};

// The periods --watch and --interval take, in seconds: below the floor a
// watch would keep a core busy reading the kernel's tables.
constexpr double kMinInterval = 0.05;
constexpr double kMaxInterval = 86400;

struct SnapshotOptions {
  OutputFormat format = OutputFormat::kTsv;
  FamilyView family = FamilyView::kIpv4;
  EndpointFilter filter;
  bool watch = false;
  std::optional<long> count;  // snapshots, or ticks with watch
  double interval = 0.5;      // seconds between them, kMinInterval to kMaxInterval
  bool allNamespaces = false;
  bool wide = false;       // tsv and csv add the traffic and identity fields
  bool byProcess = false;  // one record per owning process
  bool trace = false;      // stream connection events instead of snapshots
  bool help = false;
  bool version = false;

  // Whether a snapshot needs more than the window's rows.
  bool NeedsRecords() const {
    return format != OutputFormat::kTsv || family != FamilyView::kIpv4 || filter.Any() || watch || allNamespaces ||
           wide || byProcess;
  }
  // Whether it shows traffic counters and owner identities: then the TCP
  // dumps ask for counters and each owner's cgroup is read.
  bool NeedsTraffic() const {
    return format == OutputFormat::kJson || format == OutputFormat::kNdjson || format == OutputFormat::kOpenMetrics ||
           wide || byProcess;
  }
};

// False with a one-line *error naming the bad argument.
bool ParseSnapshotOptions(int argc, char** argv, SnapshotOptions* options, std::string* error);
