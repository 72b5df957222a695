// The output formats read back by real parsers, the options, the filters and
// the change events, on endpoints made here.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <algorithm>
#include <map>
#include <optional>
#include <sstream>

#include "program_run.h"
#include "tools/endpoint_watch.h"
#include "tools/output_formats.h"
#include "tools/snapshot_command.h"

namespace {

using nlohmann::json;

// The command's argv: its name, then the arguments.
class CommandLine {
 public:
  // The strings are all in place before the first pointer is taken. Adding to words_ afterwards
  // could move the strings and leave argv_ dangling, so the two steps can't be merged into one
  // loop.
  explicit CommandLine(const std::vector<std::string>& args) : words_{"portlens-snapshot"} {
    words_.insert(words_.end(), args.begin(), args.end());
    for (std::string& word : words_) argv_.push_back(word.data());
  }
  // A copy would carry pointers into the first object's strings and dangle once that object is
  // gone. Declaring these also keeps the compiler from generating a move.
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;
  int argc() const { return static_cast<int>(argv_.size()); }
  char** argv() { return argv_.data(); }

 private:
  // Owns the characters that argv_ points at, so a CommandLine has to outlive whatever reads its
  // argv().
  std::vector<std::string> words_;
  std::vector<char*> argv_;
};

// Every endpoint built here has pid 4242, uid 1000 and the same netns, and the filter and JSON
// tests count on those values. The test of the watch order passes inode 0 for sockets that have
// none.
SnapshotEndpoint Tcp(const std::string& process, const std::string& local, uint16_t port, const std::string& remote,
                     uint16_t remotePort, const std::string& status, uint64_t inode, int family = 4) {
  SnapshotEndpoint e;
  e.tcp = true;
  e.family = family;
  e.localAddress = local;
  e.localPort = port;
  e.remoteAddress = remote;
  e.remotePort = remotePort;
  e.status = status;
  e.process = process;
  e.pid = 4242;
  e.exe = "/usr/bin/" + process;
  e.uid = 1000;
  e.inode = inode;
  e.netns = 4026531840;
  // The columns of the text formats, in the order of the CSV header. They are separate copies of
  // the fields above, so a test that edits a field and expects the change in a text row must edit
  // the cell too.
  e.cells = {process, "TCP", local, std::to_string(port), remote, std::to_string(remotePort), status};
  return e;
}

// Leaves pid and exe unset, which the JSON test expects to read back as null and which keeps these
// endpoints out of a --pid match.
SnapshotEndpoint Udp(const std::string& process, const std::string& local, uint16_t port, uint64_t inode) {
  SnapshotEndpoint e;
  e.family = local.find(':') != std::string::npos ? 6 : 4;
  e.localAddress = local;
  e.localPort = port;
  e.status = "LISTEN";
  e.process = process;
  e.uid = 0;
  e.inode = inode;
  e.netns = 4026531840;
  e.netnsName = "blue";
  // The remote side is "*" in the text columns, while the fields stay unset and come out as null
  // in JSON.
  e.cells = {process, "UDP", local, std::to_string(port), "*", "*", "LISTEN"};
  return e;
}

// Tests refer to these four by position: 0 is udp 53, 1 is udp 5353, 2 is the dual-stack listener
// on 443 and 3 is the established connection. Adding or reordering entries changes expected
// indices, counts and rows throughout. The process names carry the hard cases: a comma, quotes and
// a newline in one, bytes that are not UTF-8 in another.
std::vector<SnapshotEndpoint> Sample() {
  SnapshotEndpoint dual = Tcp("nginx", "::", 443, "::", 0, "LISTEN", 11, 6);
  dual.dualStack = true;
  dual.cgroup = "/system.slice/nginx.service";
  dual.unit = "nginx.service";
  SnapshotEndpoint estab = Tcp("bad\xff\xfename", "127.0.0.1", 8080, "127.0.0.1", 50000, "ESTAB", 13);
  estab.bytesSent = 1000;
  estab.bytesReceived = 20;
  estab.packetsSent = 3;
  estab.packetsReceived = 4;
  return {Udp("Unknown", "127.0.0.1", 53, 10), Udp("dns,\"x\"\nd", "::1", 5353, 12), dual, estab};
}

// The time is fixed so that the output is the same on each run and tests can compare it exactly.
std::string Write(OutputFormat format, const std::vector<SnapshotEndpoint>& endpoints) {
  std::ostringstream out;
  WriteSnapshot(format, endpoints, "2024-01-02T03:04:05.006Z", out);
  return out.str();
}

// The expected strings fix how many replacements come out: one U+FFFD (EF BF BD) for each rejected
// byte, not one for the whole sequence. The surrogate ED A0 80 therefore gives three and F4 90 80
// 80 gives four, while the valid four-byte sequence F0 9F 98 80 passes unchanged.
TEST(SnapshotOutputTest, InvalidUtf8BecomesReplacementCharacters) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"plain", "plain"},
               {"caf\xc3\xa9", "caf\xc3\xa9"},
               {"\xff", "\xef\xbf\xbd"},
               {"a\xc3", "a\xef\xbf\xbd"},                                                // cut short
               {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                                  // overlong
               {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},                  // a surrogate
               {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // above U+10FFFF
               {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"}};
  for (const auto& c : cases) EXPECT_EQ(ValidUtf8(c.in), c.out) << c.in;
}

// Parsing is itself a check, since json::parse throws on malformed JSON and on strings that are
// not valid UTF-8.
TEST(SnapshotOutputTest, JsonDocumentReadsBackWithEveryField) {
  const json document = json::parse(Write(OutputFormat::kJson, Sample()));
  EXPECT_EQ(document["schema"], 2);
  EXPECT_EQ(document["time"], "2024-01-02T03:04:05.006Z");
  const json& endpoints = document["endpoints"];
  // Has to stop the test on failure: the lookups below index a const array, which is undefined
  // past its end.
  ASSERT_EQ(endpoints.size(), 4u);
  const json& udp = endpoints[0];
  EXPECT_EQ(udp["protocol"], "udp");
  EXPECT_EQ(udp["family"], 4);
  EXPECT_EQ(udp["local_address"], "127.0.0.1");
  EXPECT_EQ(udp["local_port"], 53);
  EXPECT_TRUE(udp["remote_address"].is_null());
  EXPECT_TRUE(udp["remote_port"].is_null());
  EXPECT_TRUE(udp["pid"].is_null());
  EXPECT_TRUE(udp["exe"].is_null());
  EXPECT_EQ(udp["netns_name"], "blue");
  const json& dual = endpoints[2];
  EXPECT_EQ(dual["family"], 6);
  EXPECT_EQ(dual["local_address"], "::");
  // A listener's remote port is the number 0, not null. Null is kept for values that are absent,
  // as for the UDP endpoint above.
  EXPECT_EQ(dual["remote_port"], 0);
  EXPECT_EQ(dual["dual_stack"], true);
  EXPECT_EQ(dual["pid"], 4242);
  EXPECT_EQ(dual["exe"], "/usr/bin/nginx");
  EXPECT_EQ(dual["uid"], 1000);
  EXPECT_EQ(dual["inode"], 11);
  EXPECT_EQ(dual["netns"], 4026531840u);
  EXPECT_TRUE(dual["netns_name"].is_null());
  // The two bad bytes FF and FE each became one replacement character, and the letters around them
  // survive.
  EXPECT_EQ(endpoints[3]["process"], "bad\xef\xbf\xbd\xef\xbf\xbdname");
  EXPECT_EQ(endpoints[3]["status"], "ESTAB");
  EXPECT_EQ(endpoints[3]["bytes_sent"], 1000);
  EXPECT_EQ(endpoints[3]["bytes_received"], 20);
  EXPECT_EQ(endpoints[3]["packets_sent"], 3);
  EXPECT_EQ(endpoints[3]["packets_received"], 4);
  EXPECT_EQ(dual["cgroup"], "/system.slice/nginx.service");
  EXPECT_EQ(dual["unit"], "nginx.service");
  EXPECT_TRUE(dual["container"].is_null());
  for (const char* field :
       {"bytes_sent", "bytes_received", "packets_sent", "packets_received", "cgroup", "unit", "container"}) {
    EXPECT_TRUE(udp[field].is_null()) << field;  // UDP, and no owner
  }
  EXPECT_EQ(endpoints[1]["process"], "dns,\"x\"\nd");
  const std::vector<std::string> fields = {
      "protocol",    "family",         "local_address", "local_port",       "remote_address",
      "remote_port", "status",         "pid",           "process",          "exe",
      "uid",         "inode",          "netns",         "netns_name",       "dual_stack",
      "bytes_sent",  "bytes_received", "packets_sent",  "packets_received", "cgroup",
      "unit",        "container"};
  for (const json& e : endpoints) {
    // The names in the list are distinct, so an equal size together with each name being present
    // means the object has exactly these keys. A new output field must be added to the list.
    EXPECT_EQ(e.size(), fields.size());
    for (const std::string& field : fields) EXPECT_TRUE(e.contains(field)) << field;
  }
}

TEST(SnapshotOutputTest, NdjsonIsOneObjectPerLine) {
  std::istringstream lines(Write(OutputFormat::kNdjson, Sample()));
  std::vector<json> objects;
  // Each line must parse alone. The newline inside the second endpoint's process name has to be
  // written as an escape, or it would split that object over two lines and the parse would throw.
  for (std::string line; std::getline(lines, line);) objects.push_back(json::parse(line));
  ASSERT_EQ(objects.size(), 4u);
  EXPECT_EQ(objects[1]["local_address"], "::1");
  EXPECT_EQ(objects[3]["remote_port"], 50000);
}

TEST(SnapshotOutputTest, CsvReadsBackWithPythonsCsvReader) {
  const std::string csv = Write(OutputFormat::kCsv, Sample());
  // The standard library's reader, as a script would use it; it prints the
  // rows as JSON for this side to compare.
  const tool_test::ProgramResult read = tool_test::RunPythonOn(csv, tool_test::kCsvRowsAsJson);
  ASSERT_EQ(read.exitCode, 0) << read.err;
  const json rows = json::parse(read.out);
  // The header and four endpoints. The newline inside a quoted process name must not start a sixth
  // row.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0],
            json({"Process", "Protocol", "Local Address", "Local Port", "Remote Address", "Remote Port", "Status"}));
  const std::vector<SnapshotEndpoint> sample = Sample();
  for (size_t i = 0; i < sample.size(); ++i) {
    std::vector<std::string> cells(sample[i].cells.begin(), sample[i].cells.end());
    // The process cell is the one holding invalid bytes, and the writer is expected to replace
    // them, so the expected cell gets the same treatment.
    cells[0] = ValidUtf8(cells[0]);
    // Row 0 is the header, so endpoint i is in row i + 1. The reader returns text for each cell,
    // and ports are compared as strings.
    EXPECT_EQ(rows[i + 1], json(cells)) << i;
  }
}

TEST(SnapshotOutputTest, OpenMetricsCountsAndEscapes) {
  std::vector<SnapshotEndpoint> endpoints = Sample();
  endpoints.push_back(Udp("Unknown", "127.0.0.1", 53, 14));  // same labels as the first: one series, 2
  const std::string text = Write(OutputFormat::kOpenMetrics, endpoints);
  EXPECT_NE(text.find("# TYPE portlens_endpoints gauge\n"), std::string::npos);
  EXPECT_NE(text.find("# TYPE portlens_listener gauge\n"), std::string::npos);
  EXPECT_NE(text.find("portlens_listener{protocol=\"udp\",family=\"4\",address=\"127.0.0.1\",port=\"53\",process="
                      "\"Unknown\"} 2\n"),
            std::string::npos)
      << text;
  // Unescaped, the expected text is process="dns,\"x\"\nd", with a backslash and the letter n in
  // place of the real newline, because a label value has to stay on its line.
  EXPECT_NE(text.find("process=\"dns,\\\"x\\\"\\nd\""), std::string::npos) << text;
  // This metric is labelled without address or port, so endpoints that differ in those alone are
  // counted together.
  EXPECT_NE(text.find("portlens_endpoints{protocol=\"tcp\",family=\"4\",status=\"ESTAB\",process=\"bad\xef\xbf\xbd"
                      "\xef\xbf\xbdname\"} 1\n"),
            std::string::npos);
  // An established connection is no listener.
  EXPECT_EQ(text.find("port=\"8080\""), std::string::npos);
  // The six characters of the end marker must be the very last of the output, with nothing after
  // them.
  EXPECT_EQ(text.substr(text.size() - 6), "# EOF\n");
}

// The arguments go through the real option parser, so both parsing and matching are covered. The
// cases fix the rules: --port matches either side (50000 is the remote port of endpoint 3), a
// process name must match whole ("ngin" finds nothing), the state ignores case, UDP endpoints
// count as listening, and several filters must all hold, so listen with 8080 finds nothing.
TEST(SnapshotOutputTest, FilterCases) {
  const std::vector<SnapshotEndpoint> sample = Sample();  // udp 53, udp 5353, tcp listen 443, tcp estab 8080
  const struct {
    std::vector<std::string> args;
    std::vector<size_t> expected;
  } cases[] = {
      {{}, {0, 1, 2, 3}},
      {{"--pid", "4242"}, {2, 3}},
      {{"--process", "nginx"}, {2}},
      {{"--process", "ngin"}, {}},
      {{"--port", "50000"}, {3}},
      {{"--port", "53"}, {0}},
      {{"--state", "estab"}, {3}},
      {{"--state", "LISTEN"}, {0, 1, 2}},
      {{"--listening"}, {0, 1, 2}},
      {{"--listening", "--pid", "4242"}, {2}},
      {{"--state", "listen", "--port", "8080"}, {}},
  };
  for (const auto& c : cases) {
    CommandLine line(c.args);
    SnapshotOptions options;
    std::string error;
    ASSERT_TRUE(ParseSnapshotOptions(line.argc(), line.argv(), &options, &error)) << error;
    std::vector<size_t> got;
    for (size_t i = 0; i < sample.size(); ++i) {
      if (Matches(options.filter, sample[i])) got.push_back(i);
    }
    EXPECT_EQ(got, c.expected) << ::testing::PrintToString(c.args);
  }
}

// Unset and zero are kept apart by the optionals: --port 0 must give a port holding 0, while a
// command line without --port leaves it empty. The interval is 0.5 when none is given.
TEST(SnapshotOutputTest, ValuesComeInlineOrAsTheNextArgument) {
  const struct {
    std::vector<std::string> args;
    OutputFormat format;
    bool watch;
    double interval;
    std::optional<long> count;
    std::optional<uint16_t> port;
  } cases[] = {
      {{"--format=csv", "--port=80"}, OutputFormat::kCsv, false, 0.5, {}, 80},
      {{"--format", "ndjson", "--port", "0"}, OutputFormat::kNdjson, false, 0.5, {}, 0},
      {{"--watch"}, OutputFormat::kTsv, true, 0.5, {}, {}},
      {{"--watch", "2"}, OutputFormat::kTsv, true, 2, {}, {}},
      {{"--watch=.25", "--count", "3"}, OutputFormat::kTsv, true, 0.25, 3, {}},
      // A period after --watch is taken only when it is a number.
      {{"--watch", "--port", "22"}, OutputFormat::kTsv, true, 0.5, {}, 22},
      {{"--count", "2", "--interval=1.5"}, OutputFormat::kTsv, false, 1.5, 2, {}},
  };
  for (const auto& c : cases) {
    CommandLine line(c.args);
    SnapshotOptions options;
    std::string error;
    ASSERT_TRUE(ParseSnapshotOptions(line.argc(), line.argv(), &options, &error))
        << ::testing::PrintToString(c.args) << ": " << error;
    EXPECT_EQ(options.format, c.format) << ::testing::PrintToString(c.args);
    EXPECT_EQ(options.watch, c.watch) << ::testing::PrintToString(c.args);
    // Exact comparison works here because 0.25, 0.5, 1.5 and 2 have exact binary representations.
    // A value such as 0.1 would depend on how the parser rounds.
    EXPECT_EQ(options.interval, c.interval) << ::testing::PrintToString(c.args);
    EXPECT_EQ(options.count, c.count) << ::testing::PrintToString(c.args);
    EXPECT_EQ(options.filter.port, c.port) << ::testing::PrintToString(c.args);
  }
}

// Runs the whole command rather than the parser, to check what a script sees: the exit status, an
// empty standard output and a message of one line that quotes the offending text. The cases cover
// bad values, missing values, values given to switches that take none, and options that can't be
// combined.
TEST(SnapshotOutputTest, UsageErrorsNameTheArgumentAndExitTwo) {
  const struct {
    std::vector<std::string> args;
    const char* named;
  } cases[] = {
      {{"--bogus"}, "'--bogus'"},
      {{"--format", "xml"}, "'xml'"},
      {{"--format"}, "--format needs a value"},
      {{"--family", "5"}, "'5'"},
      {{"--pid", "abc"}, "'abc'"},
      {{"--pid", "0"}, "'0'"},
      {{"--port", "65536"}, "'65536'"},
      {{"--count", "0"}, "'0'"},
      {{"--count", "-1"}, "'-1'"},
      {{"--interval", "1"}, "--interval needs --count or --watch"},
      {{"--count", "2", "--interval", "x"}, "'x'"},
      {{"--watch", "--format", "json"}, "--format json"},
      {{"--watch=0"}, "'0'"},
      {{"--listening=yes"}, "--listening takes no value"},
      {{"--state", ""}, "''"},
      {{"--watch", "0"}, "'0'"},
      {{"--help=1"}, "--help takes no value"},
      {{"--count", "2", "--pid"}, "--pid needs a value"},
      {{"--by", "user"}, "'user'"},
      {{"--by"}, "--by needs a value"},
      {{"--by", "process", "--format", "openmetrics"}, "--format openmetrics"},
      {{"--watch", "--by", "process", "--format", "json"}, "--format json"},
      {{"--wide=1"}, "--wide takes no value"},
  };
  for (const auto& c : cases) {
    CommandLine line(c.args);
    std::ostringstream out, err;
    EXPECT_EQ(RunSnapshotCommand(line.argc(), line.argv(), out, err), kExitUsage) << ::testing::PrintToString(c.args);
    EXPECT_EQ(out.str(), "");
    const std::string message = err.str();
    EXPECT_NE(message.find(c.named), std::string::npos) << message;
    // The first newline being the last character means there is exactly one line. The check before
    // it also rules out an empty message, for which npos would equal size() - 1.
    EXPECT_EQ(message.find('\n'), message.size() - 1) << "one line: " << message;
  }
}

// A period below the floor would keep a core busy; every way of giving one
// is held to the same range and the same message.
TEST(SnapshotOutputTest, PeriodsOutsideTheRangeAreRefusedInEverySpelling) {
  // The value at fault must come last in each list, since the check below takes it from
  // args.back(). "nan" needs its own cases because it compares false with both bounds, so a test
  // for below 0.05 or above 86400 would let it through. "-1" after --watch is read as a period and
  // refused, not as another option.
  const std::vector<std::vector<std::string>> refused = {
      {"--watch", "--interval", "0"},
      {"--watch", "--interval=0.0001"},
      {"--count", "2", "--interval", "0"},
      {"--count", "2", "--interval", "0.049"},
      {"--watch", "--interval", "-1"},
      {"--watch", "--interval", "nan"},
      {"--watch", "--interval", "inf"},
      {"--watch", "--interval", "1e-9"},
      {"--watch", "--interval", "86401"},
      {"--watch", "0"},
      {"--watch", "0.01"},
      {"--watch=0.049"},
      {"--watch", "-1"},
      {"--watch", "nan"},
      {"--watch=inf"},
      {"--watch", "--interval", ""},
  };
  for (const auto& args : refused) {
    CommandLine line(args);
    SnapshotOptions options;
    std::string error;
    ASSERT_FALSE(ParseSnapshotOptions(line.argc(), line.argv(), &options, &error)) << ::testing::PrintToString(args);
    EXPECT_NE(error.find("seconds from 0.05 to 86400"), std::string::npos) << error;
    // Cuts the value out of either spelling. In "--watch=0.049" the '=' is at index 7, so the text
    // from 8 on is "0.049". Without an '=', find returns npos, and npos + 1 wraps to 0, which
    // keeps the whole argument.
    EXPECT_NE(error.find("'" + args.back().substr(args.back().find('=') + 1) + "'"), std::string::npos) << error;
    // A fresh argv, so the second run doesn't depend on what the parser did with the first.
    CommandLine again(args);
    std::ostringstream out, err;
    EXPECT_EQ(RunSnapshotCommand(again.argc(), again.argv(), out, err), kExitUsage) << ::testing::PrintToString(args);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str().find('\n'), err.str().size() - 1) << "one line: " << err.str();
  }
  // Both ends of the range are allowed, and the lower one in each spelling.
  const std::vector<std::vector<std::string>> accepted = {
      {"--watch", "0.05"}, {"--watch=0.05"}, {"--watch", "--interval", "0.05"}, {"--count", "2", "--interval=86400"}};
  for (const auto& args : accepted) {
    CommandLine line(args);
    SnapshotOptions options;
    std::string error;
    EXPECT_TRUE(ParseSnapshotOptions(line.argc(), line.argv(), &options, &error)) << error;
  }
}

TEST(SnapshotOutputTest, HelpAndVersion) {
  // Writable arrays, because argv is made of char* and string literals can't be converted to that.
  char name[] = "portlens-snapshot", version[] = "--version", help[] = "--help";
  char* versionArgs[] = {name, version};
  std::ostringstream out, err;
  EXPECT_EQ(RunSnapshotCommand(2, versionArgs, out, err), kExitOk);
  EXPECT_EQ(out.str(), "portlens-snapshot " PORTLENS_VERSION "\n");
  char* helpArgs[] = {name, help};
  // A stream of its own, so the version text already written can't be mistaken for help.
  std::ostringstream helpOut;
  EXPECT_EQ(RunSnapshotCommand(2, helpArgs, helpOut, err), kExitOk);
  for (const char* option :
       {"--format", "--family", "--pid", "--process", "--port", "--state", "--listening", "--count", "--interval",
        "--watch", "--all-netns", "--wide", "--by process", "--version"}) {
    EXPECT_NE(helpOut.str().find(option), std::string::npos) << option;
  }
}

TEST(SnapshotOutputTest, WatchReportsAddedChangedAndRemoved) {
  EndpointWatch watch;
  std::vector<SnapshotEndpoint> first = Sample();
  // Nothing has been seen before the first call, so the whole list is reported as added.
  std::vector<EndpointChange> changes = watch.Next(first);
  ASSERT_EQ(changes.size(), 4u);
  for (const EndpointChange& change : changes) EXPECT_EQ(change.kind, ChangeKind::kAdded);

  // Each call compares with the list of the call before, so an unchanged list gives no events.
  EXPECT_TRUE(watch.Next(first).empty());

  std::vector<SnapshotEndpoint> second = first;
  // The inode stays 11, so this must be reported as one change, not as a removal and an addition.
  second[2].pid = 777;  // the listener handed to another process
  second[2].cells[0] = "child";
  // Comes after the edits to second[2], since erasing the first element moves the others down by
  // one.
  second.erase(second.begin());  // udp 53 gone
  second.push_back(Tcp("curl", "127.0.0.1", 50001, "127.0.0.1", 8080, "SYN_SENT", 99));
  changes = watch.Next(second);
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].kind, ChangeKind::kChanged);
  // A changed event carries the new state, unlike a removed one.
  EXPECT_EQ(changes[0].endpoint.pid, 777u);
  EXPECT_EQ(changes[1].kind, ChangeKind::kAdded);
  EXPECT_EQ(changes[1].endpoint.localPort, 50001);
  EXPECT_EQ(changes[2].kind, ChangeKind::kRemoved);
  EXPECT_EQ(changes[2].endpoint.localPort, 53);
  EXPECT_EQ(changes[2].endpoint.process, "Unknown");  // as last seen

  std::ostringstream ndjson;
  WriteChanges(OutputFormat::kNdjson, changes, "2024-01-02T03:04:05.006Z", ndjson);
  std::istringstream lines(ndjson.str());
  std::vector<std::string> events;
  for (std::string line; std::getline(lines, line);) {
    const json event = json::parse(line);
    // The conversion to std::string throws if the event is not a JSON string.
    events.push_back(event["event"]);
    EXPECT_EQ(event["time"], "2024-01-02T03:04:05.006Z");
    EXPECT_TRUE(event["endpoint"].contains("inode"));
  }
  EXPECT_EQ(events, (std::vector<std::string>{"changed", "added", "removed"}));
  std::ostringstream tsv;
  WriteChanges(OutputFormat::kTsv, changes, "", tsv);
  // The marks are ~ for changed, + for added and - for removed, followed by the cells. The first
  // row says "child" because that cell was edited. The process field still holds "nginx", so the
  // row comes from the cells and not from the fields.
  EXPECT_EQ(tsv.str(),
            "~\tchild\tTCP\t::\t443\t::\t0\tLISTEN\n"
            "+\tcurl\tTCP\t127.0.0.1\t50001\t127.0.0.1\t8080\tSYN_SENT\n"
            "-\tUnknown\tUDP\t127.0.0.1\t53\t*\t*\tLISTEN\n");
}

// A socket listed twice in one tick (a dump can repeat one while sockets come
// and go) counts once, as its first listing shows it.
TEST(SnapshotOutputTest, WatchTakesTheFirstOfASocketListedTwice) {
  EndpointWatch watch;
  std::vector<SnapshotEndpoint> first = Sample();
  // Sets the state to compare with; the four added events are of no interest here.
  watch.Next(first);
  std::vector<SnapshotEndpoint> second = first;
  // The duplicate differs from the first listing in its pid, so taking the later one would show up
  // as a change.
  second.push_back(first[2]);
  second.back().pid = 777;
  EXPECT_TRUE(watch.Next(second).empty());
  std::vector<SnapshotEndpoint> third = first;
  third[2].pid = 777;
  // With 777 as the single listing, the change is reported now. That shows the watch had kept the
  // pid of the first listing, 4242, and not that of the duplicate.
  const std::vector<EndpointChange> changes = watch.Next(third);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].kind, ChangeKind::kChanged);
  EXPECT_EQ(changes[0].endpoint.pid, 777u);
}

// Thousands of sockets, a third of them without an inode (told apart by
// their addresses), listed in another order from one tick to the next.
TEST(SnapshotOutputTest, WatchFindsEverySocketAgainInAnyOrder) {
  // Every third endpoint has inode 0; for example, 3 has none and 4 has 100004. Addresses repeat
  // after 200 endpoints, but the port 20000 + i is different for each, so no two share both
  // address and port.
  auto endpoint = [](int i) {
    const uint64_t inode = i % 3 == 0 ? 0 : 100000 + static_cast<uint64_t>(i);
    return Tcp("p", "127.0.0." + std::to_string(1 + i % 200), static_cast<uint16_t>(20000 + i), "127.0.0.2", 443,
               inode == 0 ? "TIME_WAIT" : "ESTAB", inode);
  };
  std::vector<SnapshotEndpoint> first;
  for (int i = 0; i < 3000; ++i) first.push_back(endpoint(i));
  EndpointWatch watch;
  EXPECT_EQ(watch.Next(first).size(), first.size());
  // The same sockets in reverse must give no events, so neither kind of socket may be matched by
  // its position in the list.
  EXPECT_TRUE(watch.Next(std::vector<SnapshotEndpoint>(first.rbegin(), first.rend())).empty());

  std::vector<SnapshotEndpoint> next;
  size_t changed = 0, removed = 0;
  for (int i = 0; i < 3000; ++i) {
    // Multiples of 7 are left out before the test for 11, so a number like 77 counts as removed
    // and not also as changed. Of the 3000 endpoints, 429 are removed and 234 changed.
    if (i % 7 == 0) {
      ++removed;
      continue;
    }
    next.push_back(endpoint(i));
    if (i % 11 == 0) {
      next.back().pid = 1;
      ++changed;
    }
  }
  for (int i = 3000; i < 3005; ++i) next.push_back(endpoint(i));
  // Puts the new endpoints first and the surviving ones in the opposite order to the first tick.
  std::reverse(next.begin(), next.end());
  const std::vector<EndpointChange> changes = watch.Next(next);
  std::map<ChangeKind, size_t> counts;
  for (const EndpointChange& change : changes) ++counts[change.kind];
  EXPECT_EQ(counts[ChangeKind::kChanged], changed);
  EXPECT_EQ(counts[ChangeKind::kAdded], 5u);
  EXPECT_EQ(counts[ChangeKind::kRemoved], removed);
  // The removed come last, those without an inode first, then by inode.
  ASSERT_EQ(changes.size(), changed + 5 + removed);
  // The last `removed` entries, compared in neighbouring pairs. Testing k + 1 keeps the second of
  // each pair inside the list.
  for (size_t k = changes.size() - removed; k + 1 < changes.size(); ++k) {
    const SnapshotEndpoint& a = changes[k].endpoint;
    const SnapshotEndpoint& b = changes[k + 1].endpoint;
    EXPECT_TRUE(a.inode < b.inode || (a.inode == 0 && b.inode == 0 && a.localAddress <= b.localAddress)) << k;
  }
  // The call above must have stored the new list, including the changed pids and without the
  // removed sockets, or events would be repeated here.
  EXPECT_TRUE(watch.Next(next).empty());
}

}  // namespace
