/*
 * Turns trace events into output lines, either tab-separated or one JSON object per line. A
 * connection event is first made into a SnapshotEndpoint, whose cells feed the tsv line and whose
 * fields feed the JSON object. The start line comes first, since in tsv it is the heading that
 * gives the later cells their meaning. Nothing here flushes the stream or checks it for failure;
 * that is left to the caller.
 */
#include "tools/trace_output.h"

#include <string>

#include "snapshot/column_headings.h"
#include "tools/endpoint_json.h"
#include "tools/output_formats.h"
#include "tools/row_texts.h"
#include "tools/snapshot_report.h"

namespace {

using json = nlohmann::ordered_json;

const char* EventName(platform::TraceEventKind kind) {
  switch (kind) {
    case platform::TraceEventKind::kConnect:
      return "connect";
    case platform::TraceEventKind::kAccept:
      return "accept";
    case platform::TraceEventKind::kClose:
      return "close";
    case platform::TraceEventKind::kLost:
      return "lost";
  }
  // Reached only by a value outside the enumerators, as every case above returns.
  return "lost";
}

// These follow kColumnHeadings in the heading line, so their order must match the cells
// WriteTraceEvent writes after the endpoint's own.
const char* const kTraceHeadings[] = {"PID", "Duration (ms)", "Bytes Sent", "Bytes Received"};

}  // namespace

SnapshotEndpoint EndpointOfTrace(const platform::TraceEvent& event) {
  SnapshotEndpoint endpoint;
  endpoint.tcp = true;
  endpoint.family = event.family;
  endpoint.localAddress = event.localAddress;
  endpoint.localPort = event.localPort;
  endpoint.remoteAddress = event.remoteAddress;
  endpoint.remotePort = event.remotePort;
  endpoint.status = row_texts::StatusText(true, event.tableState);
  endpoint.pid = event.pid;
  endpoint.process = event.process;
  endpoint.exe = event.exe;
  endpoint.uid = event.uid;
  endpoint.inode = event.inode;
  endpoint.netns = event.netns;
  // Built last, because the cells are made from the fields set above.
  endpoint.cells = row_texts::Cells(endpoint.process, true, endpoint.localAddress, endpoint.localPort,
                                    endpoint.remoteAddress, endpoint.remotePort, endpoint.status);
  return endpoint;
}

void WriteTraceStart(OutputFormat format, const std::string& time, std::ostream& out) {
  if (format == OutputFormat::kTsv) {
    out << "Event\tTime";
    for (const char* heading : kColumnHeadings) out << '\t' << heading;
    for (const char* heading : kTraceHeadings) out << '\t' << heading;
    out << '\n';
    return;
  }
  // The tsv heading leaves the time out; only this object carries it.
  json event = json::object();
  event["event"] = "start";
  event["time"] = time;
  event["endpoint"] = nullptr;
  out << Dump(event) << '\n';
}

void WriteTraceEvent(OutputFormat format, const platform::TraceEvent& event, const SnapshotEndpoint& endpoint,
                     std::ostream& out) {
  const bool closed = event.kind == platform::TraceEventKind::kClose;
  const std::string time = Rfc3339At(event.timeNs);
  if (format == OutputFormat::kTsv) {
    out << EventName(event.kind) << '\t' << time;
    for (const std::string& cell : endpoint.cells) out << '\t' << EscapeCell(cell.c_str());
    // An unknown pid leaves its cell empty, so later cells keep their columns.
    out << '\t' << (event.pid ? std::to_string(*event.pid) : "") << '\t';
    if (closed) {
      out << (event.durationMs ? std::to_string(*event.durationMs) : "") << '\t' << event.bytesSent << '\t'
          << event.bytesReceived;
    } else {
      // With the tab already written after the pid, these keep three empty cells: a connect by pid
      // 42 ends in "42\t\t\t", a close in "42\t12\t300\t4500".
      out << "\t\t";
    }
    out << '\n';
    return;
  }
  // ordered_json keeps insertion order, so the close-only keys come last.
  json line = json::object();
  line["event"] = EventName(event.kind);
  line["time"] = time;
  line["endpoint"] = EndpointObject(endpoint);
  if (closed) {
    // An unknown duration is written as null, not as 0.
    line["duration_ms"] = event.durationMs ? json(*event.durationMs) : json(nullptr);
    line["bytes_sent"] = event.bytesSent;
    line["bytes_received"] = event.bytesReceived;
  }
  out << Dump(line) << '\n';
}

void WriteTraceLost(OutputFormat format, const platform::TraceEvent& event, std::ostream& out) {
  const std::string time = Rfc3339At(event.timeNs);
  if (format == OutputFormat::kTsv) {
    // Three cells only, the count standing where other lines have their first endpoint cell.
    out << "lost\t" << time << '\t' << event.lost << '\n';
    return;
  }
  json line = json::object();
  line["event"] = "lost";
  line["time"] = time;
  line["endpoint"] = nullptr;
  line["count"] = event.lost;
  out << Dump(line) << '\n';
}
