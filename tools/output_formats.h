// The output formats of portlens-snapshot: snapshots and change events as
// tsv, csv (RFC 4180), json, ndjson and OpenMetrics text.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tools/endpoint_view.h"
#include "tools/process_traffic.h"
#include "tools/snapshot_options.h"

// Text as valid UTF-8: every byte that doesn't start or continue a
// well-formed character becomes U+FFFD.
std::string ValidUtf8(const std::string& text);

// The current time as RFC 3339 UTC with milliseconds.
std::string Rfc3339Now();
// A CLOCK_REALTIME time in nanoseconds, in the same form.
std::string Rfc3339At(int64_t realtimeNs);

// What a snapshot shows beyond its format's fields.
struct OutputShape {
  bool wide = false;             // tsv and csv: the traffic and identity fields after the seven
  bool namespaceLabels = false;  // openmetrics: every series carries its netns
};

// The fields --wide adds to tsv and csv rows, after the seven.
inline constexpr const char* kWideHeadings[] = {"Bytes Sent", "Bytes Received", "Packets Sent", "Packets Received",
                                                "Cgroup",     "Unit",           "Container"};

// One snapshot in any format. tsv is the heading and rows as a plain run
// prints them.
void WriteSnapshot(OutputFormat format, const std::vector<SnapshotEndpoint>& endpoints, const std::string& time,
                   std::ostream& out, const OutputShape& shape = {});

// One snapshot of process records in tsv, csv, json or ndjson; rates: the
// table has rate columns (empty until there are rates).
void WriteProcessSnapshot(OutputFormat format, const std::vector<ProcessRecord>& records, const std::string& time,
                          bool rates, std::ostream& out);

enum class ChangeKind { kAdded, kRemoved, kChanged };

struct EndpointChange {
  ChangeKind kind;
  SnapshotEndpoint endpoint;  // a removed one as last seen
};

// The line that opens a watch (the heading, for tsv and csv), if any.
void WriteWatchHeading(OutputFormat format, std::ostream& out, bool wide = false);
void WriteChanges(OutputFormat format, const std::vector<EndpointChange>& changes, const std::string& time,
                  std::ostream& out, bool wide = false);
