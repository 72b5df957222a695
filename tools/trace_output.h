// How --trace writes its events: ndjson objects ({"event", "time",
// "endpoint", ...}) or tab-separated lines after a heading.
#pragma once

#include <ostream>

#include "platform/types/connection_trace.h"
#include "tools/endpoint_view.h"
#include "tools/snapshot_options.h"

// The endpoint object of an event's connection.
SnapshotEndpoint EndpointOfTrace(const platform::TraceEvent& event);

// The first line, once the trace is attached: the tsv heading, or an
// ndjson "start" event. A reader knows from it that no later connection
// is missed.
void WriteTraceStart(OutputFormat format, const std::string& time, std::ostream& out);
void WriteTraceEvent(OutputFormat format, const platform::TraceEvent& event, const SnapshotEndpoint& endpoint,
                     std::ostream& out);
void WriteTraceLost(OutputFormat format, const platform::TraceEvent& event, std::ostream& out);
