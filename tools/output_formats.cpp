/*
 * Writes endpoints, process records and watch changes to a stream as TSV, CSV, JSON or NDJSON, and
 * endpoints also as OpenMetrics text. The public writers pick the format and hand each row to a
 * helper for it, with the headings built in the same order as the fields. Texts of endpoints and
 * records pass through ValidUtf8 on their way into JSON, CSV and labels, and through EscapeCell
 * into TSV; JSON values leave through Dump. Nothing is remembered between calls, so a watch needs
 * WriteWatchHeading once before its first WriteChanges.
 */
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

// The json document's version: 2 added the traffic and identity fields and
// the process records.
constexpr int kSchema = 2;

// In the order of the fields WriteProcessSnapshot lists, so the two must change together. The rate
// headings are added there, when rates are asked for.
const char* const kProcessHeadings[] = {"PID",       "Process",   "Exe",       "UID",        "Unit",
                                        "Container", "Endpoints", "Listening", "Bytes Sent", "Bytes Received"};

// Length of the well-formed UTF-8 character at p (at most n bytes), or 0.
size_t CharLength(const unsigned char* p, size_t n) {
  // Needs n of at least 1, as the first byte is read unchecked. ValidUtf8 calls this only while
  // bytes remain.
  const unsigned char c = p[0];
  if (c < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // C0 and C1 could only begin overlong forms, and 80 to BF only continue a character, so as first
  // bytes they end in the 0 below.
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
  // The length is tested first so that p[1] isn't read past the end: a lone E2 as the last byte
  // has n = 1, less than 3. The narrowed range then turns down E0 80 80, where 80 is below A0, and
  // the surrogate ED A0 80, where A0 is above 9F.
  if (n < length || p[1] < low || p[1] > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  }
  return length;
}

// Only an unset text becomes null; one that is set but empty stays an empty string.
json Nullable(const std::optional<std::string>& text) { return text ? json(ValidUtf8(*text)) : json(nullptr); }

template <typename Number>
json NullableNumber(const std::optional<Number>& value) {
  return value ? json(*value) : json(nullptr);
}

// Null gives an empty field, which keeps an unknown count apart from a measured 0.
std::string NumberText(const std::optional<uint64_t>& value) { return value ? std::to_string(*value) : ""; }

}  // namespace

// ordered_json keeps the keys as inserted, so the order of these lines is the order in the output.
// Every key is written even when its value is null, so all endpoint objects have the same keys.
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
  object["bytes_sent"] = NullableNumber(e.bytesSent);
  object["bytes_received"] = NullableNumber(e.bytesReceived);
  object["packets_sent"] = NullableNumber(e.packetsSent);
  object["packets_received"] = NullableNumber(e.packetsReceived);
  object["cgroup"] = Nullable(e.cgroup);
  object["unit"] = Nullable(e.unit);
  object["container"] = Nullable(e.container);
  return object;
}

std::string Dump(const json& value, int indent) {
  // The texts are valid UTF-8 already; replacing is only a last guard.
  std::string text = value.dump(indent, ' ', false, json::error_handler_t::replace);
  // JSON allows U+2028 and U+2029 raw, but JavaScript and common line
  // splitters end a line there. In valid UTF-8 these bytes are only ever
  // those characters, and only inside a string.
  for (size_t at = text.find("\xE2\x80"); at != std::string::npos; at = text.find("\xE2\x80", at + 1)) {
    // Other characters begin with E2 80 too, such as U+2014 with E2 80 94, so the third byte
    // decides. The replacement is plain ASCII, so the search can go on from at + 1 without
    // matching inside it.
    if (at + 2 < text.size() && (text[at + 2] == '\xA8' || text[at + 2] == '\xA9')) {
      text.replace(at, 3, text[at + 2] == '\xA8' ? "\\u2028" : "\\u2029");
    }
  }
  return text;
}

namespace {

// {"schema", "time", key: [the n objects]} as Dump(document, 2) writes it,
// one object at a time, so that the list never stands whole as a json tree.
template <typename Object>
void WriteDocument(const std::string& time, const char* key, size_t n, const Object& object, std::ostream& out) {
  out << "{\n  \"schema\": " << kSchema << ",\n  \"time\": " << Dump(json(time)) << ",\n  " << Dump(json(key)) << ": ";
  // An indented dump writes an empty array as [] on one line, which the loop's line breaks would
  // not give.
  if (n == 0) {
    out << "[]\n}\n";
    return;
  }
  out << '[';
  for (size_t i = 0; i < n; ++i) {
    std::string text = Dump(object(i), 2);
    out << (i ? ",\n    " : "\n    ");
    // Each line after the object's first gets four more spaces: Dump indents the keys by 2, and 2
    // + 4 = 6 is their depth in the whole document. Every line feed found here is layout, because
    // JSON escapes those inside strings.
    size_t from = 0;
    for (size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
      out.write(text.data() + from, static_cast<std::streamsize>(end + 1 - from));
      out << "    ";
    }
    out.write(text.data() + from, static_cast<std::streamsize>(text.size() - from));
  }
  out << "\n  ]\n}\n";
}

// RFC 4180: a field with a comma, quote or line break is quoted, quotes
// doubled. A field a spreadsheet would take for a formula gets a leading '
// first (CWE-1236), so it is quoted with it.
std::string CsvField(const std::string& raw) {
  std::string text = ValidUtf8(raw);
  // The mark goes in before the test for quoting: =1,2 becomes '=1,2 and is then quoted for its
  // comma, while -5 becomes '-5 and needs no quotes.
  if (!text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos) text.insert(0, 1, '\'');
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char ch : text) {
    if (ch == '"') quoted += '"';
    quoted += ch;
  }
  return quoted + "\"";
}

// Lines end in CRLF, as RFC 4180 has them, unlike the bare line feed of the TSV lines.
void WriteCsvLine(const std::vector<std::string>& fields, std::ostream& out) {
  for (size_t i = 0; i < fields.size(); ++i) out << (i ? "," : "") << CsvField(fields[i]);
  out << "\r\n";
}

// What --wide adds to a row, in kWideHeadings order; empty where null.
std::vector<std::string> WideFields(const SnapshotEndpoint& e) {
  return {NumberText(e.bytesSent),       NumberText(e.bytesReceived), NumberText(e.packetsSent),
          NumberText(e.packetsReceived), e.cgroup.value_or(""),       e.unit.value_or(""),
          e.container.value_or("")};
}

void WriteTsvLine(const std::vector<std::string>& fields, std::ostream& out) {
  for (size_t k = 0; k < fields.size(); ++k) out << (k ? "\t" : "") << EscapeCell(fields[k].c_str());
  out << '\n';
}

// Writes the line WriteTsvLine would write for CsvFields(e, wide), but without copying the cells
// into a vector first.
void WriteTsvCells(const SnapshotEndpoint& e, std::ostream& out, bool wide) {
  for (size_t k = 0; k < e.cells.size(); ++k) out << (k ? "\t" : "") << EscapeCell(e.cells[k].c_str());
  if (wide) {
    for (const std::string& field : WideFields(e)) out << '\t' << EscapeCell(field.c_str());
  }
  out << '\n';
}

std::vector<std::string> CsvFields(const SnapshotEndpoint& e, bool wide) {
  std::vector<std::string> fields(e.cells.begin(), e.cells.end());
  if (wide) {
    for (std::string& field : WideFields(e)) fields.push_back(std::move(field));
  }
  return fields;
}

// Must keep to the columns of CsvFields and WriteTsvCells: the seven cells first, then the wide
// fields.
std::vector<std::string> Headings(bool wide) {
  std::vector<std::string> headings(std::begin(kColumnHeadings), std::end(kColumnHeadings));
  if (wide) headings.insert(headings.end(), std::begin(kWideHeadings), std::end(kWideHeadings));
  return headings;
}

// Label values escape backslash, quote and line feed, which no two texts
// share.
std::string LabelValue(const std::string& text) {
  // The backslash has to be escaped as well. Otherwise a name holding a backslash followed by the
  // letter n would be written just like one holding a line feed.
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

using LabelList = std::vector<std::pair<std::string, std::string>>;

std::string Labels(const LabelList& labels) {
  std::string text = "{";
  for (size_t i = 0; i < labels.size(); ++i) {
    text += (i ? "," : "") + labels[i].first + "=\"" + LabelValue(labels[i].second) + "\"";
  }
  return text + "}";
}

// The labels that follow a series' own: the owner's unit and container where
// known, and the namespace where several are read.
LabelList OwnerLabels(const SnapshotEndpoint& e, bool namespaceLabels) {
  LabelList labels;
  if (e.unit) labels.emplace_back("unit", ValidUtf8(*e.unit));
  if (e.container) labels.emplace_back("container", ValidUtf8(*e.container));
  if (namespaceLabels) labels.emplace_back("netns", std::to_string(e.netns));
  return labels;
}

// The first list is taken by value, so it can be extended and returned while the key's own list
// stays as it is.
LabelList Joined(LabelList labels, const LabelList& more) {
  labels.insert(labels.end(), more.begin(), more.end());
  return labels;
}

// A sum stays null until some socket gives that counter, so a value nobody reported gets no series
// instead of a 0.
struct Traffic {
  std::optional<uint64_t> values[4];  // bytes sent, received, packets sent, received
};

// Groups first and prints afterwards, since the number on each line is known only once all
// endpoints have been seen. The std::map keys also sort the series, so the output doesn't depend
// on the order of the endpoints.
void WriteOpenMetrics(const std::vector<SnapshotEndpoint>& endpoints, bool namespaceLabels, std::ostream& out) {
  // Series with the same labels are one series: counted, never repeated.
  // Texts are keyed as the labels write them, so that two names that differ
  // only in bytes replaced by U+FFFD count together.
  using EndpointKey = std::tuple<std::string, int, std::string, std::string, LabelList>;
  using ListenerKey = std::tuple<std::string, int, std::string, uint16_t, std::string, LabelList>;
  using TrafficKey = std::tuple<std::string, LabelList>;
  std::map<EndpointKey, long> counts;
  std::map<ListenerKey, long> listeners;
  std::map<TrafficKey, Traffic> traffic;
  for (const SnapshotEndpoint& e : endpoints) {
    const std::string protocol = e.tcp ? "tcp" : "udp";
    const std::string process = ValidUtf8(e.process);
    const LabelList owner = OwnerLabels(e, namespaceLabels);
    ++counts[EndpointKey(protocol, e.family, ValidUtf8(e.status), process, owner)];
    // A UDP socket counts as a listener whatever its status. Two sockets that share protocol,
    // family, address, port and owner labels give one line with the value 2.
    if (!e.tcp || e.status == "LISTEN")
      ++listeners[ListenerKey(protocol, e.family, ValidUtf8(e.localAddress), e.localPort, process, owner)];
    const std::optional<uint64_t> counters[4] = {e.bytesSent, e.bytesReceived, e.packetsSent, e.packetsReceived};
    // A TCP socket without any counter makes no traffic entry. UDP is left out even if it had one,
    // as the metrics are named for TCP.
    if (!e.tcp || !(counters[0] || counters[1] || counters[2] || counters[3])) continue;
    Traffic& sums = traffic[TrafficKey(process, owner)];
    for (size_t k = 0; k < 4; ++k) {
      const std::optional<uint64_t>& counter = counters[k];
      // A null counter adds nothing: sockets with 100, null and 50 sum to 150.
      if (counter) sums.values[k] = sums.values[k].value_or(0) + *counter;
    }
  }
  out << "# HELP portlens_endpoints Number of endpoints by protocol, family, status and owning process.\n"
         "# TYPE portlens_endpoints gauge\n";
  for (const auto& [key, count] : counts) {
    out << "portlens_endpoints"
        << Labels(Joined({{"protocol", std::get<0>(key)},
                          {"family", std::to_string(std::get<1>(key))},
                          {"status", std::get<2>(key)},
                          {"process", std::get<3>(key)}},
                         std::get<4>(key)))
        << ' ' << count << '\n';
  }
  out << "# HELP portlens_listener Listening TCP sockets and UDP sockets (more than 1 when several share the labels).\n"
         "# TYPE portlens_listener gauge\n";
  for (const auto& [key, count] : listeners) {
    out << "portlens_listener"
        << Labels(Joined({{"protocol", std::get<0>(key)},
                          {"family", std::to_string(std::get<1>(key))},
                          {"address", std::get<2>(key)},
                          {"port", std::to_string(std::get<3>(key))},
                          {"process", std::get<4>(key)}},
                         std::get<5>(key)))
        << ' ' << count << '\n';
  }
  // Entry k names and explains Traffic::values[k], so the two orders must stay the same.
  static const struct {
    const char* name;
    const char* help;
  } kTraffic[] = {
      {"portlens_tcp_bytes_sent", "Payload bytes the peers acknowledged, summed over the open TCP sockets."},
      {"portlens_tcp_bytes_received", "Payload bytes received, summed over the open TCP sockets."},
      {"portlens_tcp_packets_sent", "Segments sent, summed over the open TCP sockets."},
      {"portlens_tcp_packets_received", "Segments received, summed over the open TCP sockets."},
  };
  // The metric is the outer loop because OpenMetrics wants all series of one metric together under
  // its HELP and TYPE lines.
  for (size_t k = 0; k < 4; ++k) {
    // A sum over open sockets falls when one closes: a gauge, not a counter.
    out << "# HELP " << kTraffic[k].name << ' ' << kTraffic[k].help << "\n# TYPE " << kTraffic[k].name << " gauge\n";
    for (const auto& [key, sums] : traffic) {
      const std::optional<uint64_t>& sum = sums.values[k];
      if (!sum) continue;
      out << kTraffic[k].name << Labels(Joined({{"process", std::get<0>(key)}}, std::get<1>(key))) << ' ' << *sum
          << '\n';
    }
  }
  // OpenMetrics text must end with this line, so nothing may be written to the same output after
  // it.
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
  // Reached only by a value outside the enum, as each kind returns above.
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
      // One U+FFFD stands for one bad byte, and the scan moves on by just that byte, so a good
      // character right after it is kept: a, FF, b gives a, U+FFFD, b. A character cut off after
      // E2 80 gives two of them. Each replacement takes three bytes, so the result can outgrow the
      // reserved size.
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
  // The cast comes before the multiplication, so the product is made in 64 bits even where time_t
  // is narrower.
  return Rfc3339At(static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec);
}

// Splits the count into whole seconds and the nanoseconds left over, and formats the time as UTC.
// Milliseconds are cut, not rounded: 1999999999 gives second 1 with .999, not second 2.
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
                   std::ostream& out, const OutputShape& shape) {
  // Only the JSON document carries the time; the other formats leave it out.
  switch (format) {
    case OutputFormat::kTsv:
      WriteTsvLine(Headings(shape.wide), out);
      for (const SnapshotEndpoint& e : endpoints) WriteTsvCells(e, out, shape.wide);
      break;
    case OutputFormat::kCsv:
      WriteCsvLine(Headings(shape.wide), out);
      for (const SnapshotEndpoint& e : endpoints) WriteCsvLine(CsvFields(e, shape.wide), out);
      break;
    case OutputFormat::kJson:
      WriteDocument(
          time, "endpoints", endpoints.size(), [&](size_t i) { return EndpointObject(endpoints[i]); }, out);
      break;
    case OutputFormat::kNdjson:
      // Each endpoint stands alone on its line, without a document around it, so neither the
      // schema number nor the time appears.
      for (const SnapshotEndpoint& e : endpoints) out << Dump(EndpointObject(e)) << '\n';
      break;
    case OutputFormat::kOpenMetrics:
      WriteOpenMetrics(endpoints, shape.namespaceLabels, out);
      break;
  }
}

void WriteProcessSnapshot(OutputFormat format, const std::vector<ProcessRecord>& records, const std::string& time,
                          bool rates, std::ostream& out) {
  if (format == OutputFormat::kTsv || format == OutputFormat::kCsv) {
    std::vector<std::string> headings(std::begin(kProcessHeadings), std::end(kProcessHeadings));
    if (rates) headings.insert(headings.end(), {"Send Rate", "Receive Rate"});
    // Both line writers have the same signature, so headings and records are put together once for
    // the two formats.
    auto write = format == OutputFormat::kTsv ? WriteTsvLine : WriteCsvLine;
    write(headings, out);
    for (const ProcessRecord& r : records) {
      std::vector<std::string> fields = {r.pid ? std::to_string(*r.pid) : "",
                                         r.process,
                                         r.exe.value_or(""),
                                         std::to_string(r.uid),
                                         r.unit.value_or(""),
                                         r.container.value_or(""),
                                         std::to_string(r.endpoints),
                                         std::to_string(r.listening),
                                         NumberText(r.bytesSent),
                                         NumberText(r.bytesReceived)};
      // Added under the same condition as the two headings, so each line has as many fields as the
      // heading line. An unknown rate still takes its place as an empty field.
      if (rates) fields.insert(fields.end(), {NumberText(r.sendRate), NumberText(r.receiveRate)});
      write(fields, out);
    }
    return;
  }
  auto object = [&](size_t i) {
    const ProcessRecord& r = records[i];
    json o = json::object();
    o["pid"] = NullableNumber(r.pid);
    o["process"] = ValidUtf8(r.process);
    o["exe"] = Nullable(r.exe);
    o["uid"] = r.uid;
    o["unit"] = Nullable(r.unit);
    o["container"] = Nullable(r.container);
    o["endpoints"] = r.endpoints;
    o["listening"] = r.listening;
    o["bytes_sent"] = NullableNumber(r.bytesSent);
    o["bytes_received"] = NullableNumber(r.bytesReceived);
    // Unlike the other optional fields, a rate that is null leaves its key out altogether. The
    // JSON forms look at the record alone here, not at the rates argument.
    if (r.sendRate) o["send_rate"] = *r.sendRate;
    if (r.receiveRate) o["receive_rate"] = *r.receiveRate;
    return o;
  };
  if (format == OutputFormat::kNdjson) {
    for (size_t i = 0; i < records.size(); ++i) out << Dump(object(i)) << '\n';
  } else {
    WriteDocument(time, "processes", records.size(), object, out);
  }
}

// Only the formats with columns have a heading line. Change heads the mark that WriteChanges puts
// before each row.
void WriteWatchHeading(OutputFormat format, std::ostream& out, bool wide) {
  if (format != OutputFormat::kTsv && format != OutputFormat::kCsv) return;
  std::vector<std::string> fields = {"Change"};
  for (std::string& heading : Headings(wide)) fields.push_back(std::move(heading));
  (format == OutputFormat::kTsv ? WriteTsvLine : WriteCsvLine)(fields, out);
}

void WriteChanges(OutputFormat format, const std::vector<EndpointChange>& changes, const std::string& time,
                  std::ostream& out, bool wide) {
  for (const EndpointChange& change : changes) {
    if (format == OutputFormat::kTsv) {
      // The mark and its separator are written apart, so the rest of the line is the same as in a
      // plain snapshot.
      out << ChangeMark(change.kind) << '\t';
      WriteTsvCells(change.endpoint, out, wide);
    } else if (format == OutputFormat::kCsv) {
      // The mark is the command's own +, - or ~, never a formula.
      out << ChangeMark(change.kind) << ',';
      WriteCsvLine(CsvFields(change.endpoint, wide), out);
    } else {
      // Every format but TSV and CSV comes here, and each change is one compact line. No document
      // surrounds the events, so a reader can take each line as it arrives.
      json event = json::object();
      event["event"] = ChangeName(change.kind);
      event["time"] = time;
      event["endpoint"] = EndpointObject(change.endpoint);
      out << Dump(event) << '\n';
    }
  }
}
