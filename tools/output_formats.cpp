#include "tools/output_formats.h"

#include <time.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <nlohmann/json.hpp>
#include <string_view>
#include <tuple>

#include "tools/endpoint_json.h"
#include "tools/snapshot_report.h"

namespace {

using json = nlohmann::ordered_json;

// Length of the well-formed UTF-8 character at p (at most n bytes), or 0.
size_t CharLength(const unsigned char* p, size_t n) {
  const unsigned char c = p[0];
  if (c < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;   // no overlong forms
    if (c == 0xED) high = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (n < length || p[1] < low || p[1] > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  }
  return length;
}

json Nullable(const std::optional<std::string>& text) { return text ? json(ValidUtf8(*text)) : json(nullptr); }

}  // namespace

json EndpointObject(const SnapshotEndpoint& e) {
  json object = json::object();
  object["protocol"] = e.tcp ? "tcp" : "udp";
  object["family"] = e.family;
  object["local_address"] = ValidUtf8(e.localAddress);
  object["local_port"] = e.localPort;
  object["remote_address"] = Nullable(e.remoteAddress);
  object["remote_port"] = e.remotePort ? json(*e.remotePort) : json(nullptr);
  object["status"] = ValidUtf8(e.status);
  object["pid"] = e.pid ? json(*e.pid) : json(nullptr);
  object["process"] = ValidUtf8(e.process);
  object["exe"] = Nullable(e.exe);
  object["uid"] = e.uid;
  object["inode"] = e.inode;
  object["netns"] = e.netns;
  object["netns_name"] = Nullable(e.netnsName);
  object["dual_stack"] = e.dualStack;
  return object;
}

std::string Dump(const json& value, int indent) {
  // The texts are valid UTF-8 already; replacing is only a last guard.
  std::string text = value.dump(indent, ' ', false, json::error_handler_t::replace);
  // JSON allows U+2028 and U+2029 raw, but JavaScript and common line
  // splitters end a line there. In valid UTF-8 these bytes are only ever
  // those characters, and only inside a string.
  for (size_t at = text.find("\xE2\x80"); at != std::string::npos; at = text.find("\xE2\x80", at + 1)) {
    if (at + 2 < text.size() && (text[at + 2] == '\xA8' || text[at + 2] == '\xA9')) {
      text.replace(at, 3, text[at + 2] == '\xA8' ? "\\u2028" : "\\u2029");
    }
  }
  return text;
}

namespace {

// RFC 4180: a field with a comma, quote or line break is quoted, quotes
// doubled. A field a spreadsheet would take for a formula gets a leading '
// first (CWE-1236), so it is quoted with it.
std::string CsvField(const std::string& raw) {
  std::string text = ValidUtf8(raw);
  if (!text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos) text.insert(0, 1, '\'');
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char ch : text) {
    if (ch == '"') quoted += '"';
    quoted += ch;
  }
  return quoted + "\"";
}

void WriteCsvLine(const std::vector<std::string>& fields, std::ostream& out) {
  for (size_t i = 0; i < fields.size(); ++i) out << (i ? "," : "") << CsvField(fields[i]);
  out << "\r\n";
}

void WriteTsvCells(const SnapshotEndpoint& e, std::ostream& out) {
  for (size_t k = 0; k < e.cells.size(); ++k) out << (k ? "\t" : "") << EscapeCell(e.cells[k].c_str());
  out << '\n';
}

// Label values escape backslash, quote and line feed, which no two texts
// share.
std::string LabelValue(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (ch == '\\') {
      out += "\\\\";
    } else if (ch == '"') {
      out += "\\\"";
    } else if (ch == '\n') {
      out += "\\n";
    } else {
      out += ch;
    }
  }
  return out;
}

std::string Labels(const std::vector<std::pair<const char*, std::string>>& labels) {
  std::string text = "{";
  for (size_t i = 0; i < labels.size(); ++i) {
    text += (i ? "," : "") + std::string(labels[i].first) + "=\"" + LabelValue(labels[i].second) + "\"";
  }
  return text + "}";
}

void WriteOpenMetrics(const std::vector<SnapshotEndpoint>& endpoints, std::ostream& out) {
  // Series with the same labels are one series: counted, never repeated.
  // Texts are keyed as the labels write them, so that two names that differ
  // only in bytes replaced by U+FFFD count together.
  using EndpointKey = std::tuple<std::string, int, std::string, std::string>;
  using ListenerKey = std::tuple<std::string, int, std::string, uint16_t, std::string>;
  std::map<EndpointKey, long> counts;
  std::map<ListenerKey, long> listeners;
  for (const SnapshotEndpoint& e : endpoints) {
    const std::string protocol = e.tcp ? "tcp" : "udp";
    const std::string process = ValidUtf8(e.process);
    ++counts[EndpointKey(protocol, e.family, ValidUtf8(e.status), process)];
    if (!e.tcp || e.status == "LISTEN")
      ++listeners[ListenerKey(protocol, e.family, ValidUtf8(e.localAddress), e.localPort, process)];
  }
  out << "# HELP portlens_endpoints Number of endpoints by protocol, family, status and owning process.\n"
         "# TYPE portlens_endpoints gauge\n";
  for (const auto& [key, count] : counts) {
    out << "portlens_endpoints"
        << Labels({{"protocol", std::get<0>(key)},
                   {"family", std::to_string(std::get<1>(key))},
                   {"status", std::get<2>(key)},
                   {"process", std::get<3>(key)}})
        << ' ' << count << '\n';
  }
  out << "# HELP portlens_listener Listening TCP sockets and UDP sockets (more than 1 when several share the labels).\n"
         "# TYPE portlens_listener gauge\n";
  for (const auto& [key, count] : listeners) {
    out << "portlens_listener"
        << Labels({{"protocol", std::get<0>(key)},
                   {"family", std::to_string(std::get<1>(key))},
                   {"address", std::get<2>(key)},
                   {"port", std::to_string(std::get<3>(key))},
                   {"process", std::get<4>(key)}})
        << ' ' << count << '\n';
  }
  out << "# EOF\n";
}

const char* ChangeName(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::kAdded:
      return "added";
    case ChangeKind::kRemoved:
      return "removed";
    case ChangeKind::kChanged:
      return "changed";
  }
  return "changed";
}

const char* ChangeMark(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::kAdded:
      return "+";
    case ChangeKind::kRemoved:
      return "-";
    case ChangeKind::kChanged:
      return "~";
  }
  return "~";
}

}  // namespace

std::string ValidUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t i = 0;
  while (i < text.size()) {
    const size_t length = CharLength(p + i, text.size() - i);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text, i, length);
      i += length;
    }
  }
  return out;
}

std::string Rfc3339Now() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return Rfc3339At(static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec);
}

std::string Rfc3339At(int64_t realtimeNs) {
  timespec now;
  now.tv_sec = static_cast<time_t>(realtimeNs / 1000000000);
  now.tv_nsec = static_cast<long>(realtimeNs % 1000000000);
  tm utc;
  gmtime_r(&now.tv_sec, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  char millis[8];
  std::snprintf(millis, sizeof millis, ".%03dZ", static_cast<int>(now.tv_nsec / 1000000) % 1000);
  return std::string(text) + millis;
}

void WriteSnapshot(OutputFormat format, const std::vector<SnapshotEndpoint>& endpoints, const std::string& time,
                   std::ostream& out) {
  switch (format) {
    case OutputFormat::kTsv:
      for (size_t k = 0; k < 7; ++k) out << (k ? "\t" : "") << kColumnHeadings[k];
      out << '\n';
      for (const SnapshotEndpoint& e : endpoints) WriteTsvCells(e, out);
      break;
    case OutputFormat::kCsv:
      WriteCsvLine(std::vector<std::string>(std::begin(kColumnHeadings), std::end(kColumnHeadings)), out);
      for (const SnapshotEndpoint& e : endpoints)
        WriteCsvLine(std::vector<std::string>(e.cells.begin(), e.cells.end()), out);
      break;
    case OutputFormat::kJson: {
      json list = json::array();
      for (const SnapshotEndpoint& e : endpoints) list.push_back(EndpointObject(e));
      json document = json::object();
      document["schema"] = 1;
      document["time"] = time;
      document["endpoints"] = std::move(list);
      out << Dump(document, 2) << '\n';
      break;
    }
    case OutputFormat::kNdjson:
      for (const SnapshotEndpoint& e : endpoints) out << Dump(EndpointObject(e)) << '\n';
      break;
    case OutputFormat::kOpenMetrics:
      WriteOpenMetrics(endpoints, out);
      break;
  }
}

void WriteWatchHeading(OutputFormat format, std::ostream& out) {
  if (format == OutputFormat::kTsv) {
    out << "Change";
    for (const char* heading : kColumnHeadings) out << '\t' << heading;
    out << '\n';
  } else if (format == OutputFormat::kCsv) {
    std::vector<std::string> fields = {"Change"};
    fields.insert(fields.end(), std::begin(kColumnHeadings), std::end(kColumnHeadings));
    WriteCsvLine(fields, out);
  }
}

void WriteChanges(OutputFormat format, const std::vector<EndpointChange>& changes, const std::string& time,
                  std::ostream& out) {
  for (const EndpointChange& change : changes) {
    if (format == OutputFormat::kTsv) {
      out << ChangeMark(change.kind) << '\t';
      WriteTsvCells(change.endpoint, out);
    } else if (format == OutputFormat::kCsv) {
      // The mark is the command's own +, - or ~, never a formula.
      out << ChangeMark(change.kind) << ',';
      WriteCsvLine(std::vector<std::string>(change.endpoint.cells.begin(), change.endpoint.cells.end()), out);
    } else {
      json event = json::object();
      event["event"] = ChangeName(change.kind);
      event["time"] = time;
      event["endpoint"] = EndpointObject(change.endpoint);
      out << Dump(event) << '\n';
    }
  }
}
