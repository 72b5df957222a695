// Traffic and identity on endpoints made here: process records and their
// rates, the --wide rows, the OpenMetrics labels and gauges, each format
// read back by a real parser, and which outputs ask the kernel for counters.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "program_run.h"
#include "tools/output_formats.h"
#include "tools/process_traffic.h"
#include "tools/snapshot_options.h"

namespace {

using nlohmann::json;

constexpr uint64_t kNetns = 4026531840;
// Snapshot times passed to Next() count nanoseconds, so 2 * kSecond between two calls divides a
// growth of 4600 bytes into 2300 per second.
constexpr int64_t kSecond = 1000000000;

// Held in an optional by Endpoint(), so a socket with counters at zero stays distinct from one
// that has no counters.
struct Counted {
  uint64_t sent = 0;
  uint64_t received = 0;
};

// Several values are derived so that tests can predict them: inode 4 gives local port 1004, pid 7
// gives process p7, /usr/bin/p7 and uid 1007. Inodes must stay small enough for 1000 + inode to
// fit in 16 bits.
SnapshotEndpoint Endpoint(std::optional<uint32_t> pid, bool tcp, const std::string& status, uint64_t inode,
                          std::optional<Counted> counted = std::nullopt) {
  SnapshotEndpoint e;
  e.tcp = tcp;
  e.localAddress = "127.0.0.1";
  e.localPort = static_cast<uint16_t>(1000 + inode);
  // UDP leaves the remote fields at their defaults, which the rows show as "*". TCP sets the port
  // to 0, which shows as "0".
  if (tcp) {
    e.remoteAddress = "127.0.0.1";
    e.remotePort = 0;
  }
  e.status = status;
  e.pid = pid;
  e.process = pid ? "p" + std::to_string(*pid) : "Unknown";
  if (pid) e.exe = "/usr/bin/" + e.process;
  // An endpoint without an owner still gets a uid, 0 + 1000, which is why its process row later
  // reads 1000 beside an empty PID.
  e.uid = pid.value_or(0) + 1000;
  e.inode = inode;
  e.netns = kNetns;
  if (counted) {
    e.bytesSent = counted->sent;
    e.bytesReceived = counted->received;
    // Integer division: 1000 bytes give 10 packets, but 20 bytes give 0. That puts a known zero in
    // the wide rows, to be told from an empty field.
    e.packetsSent = counted->sent / 100;
    e.packetsReceived = counted->received / 100;
  }
  // Runs once the fields above are filled in. Tests that change a field afterwards, such as the
  // unit or bytesSent, do not call it again.
  SetCells(&e);
  return e;
}

// Two empty optionals compare equal, so passing nullopt finds the record without an owner. The
// pointer refers into the caller's vector and lasts only as long as that vector's elements stay in
// place.
const ProcessRecord* RecordOf(const std::vector<ProcessRecord>& records, std::optional<uint32_t> pid) {
  for (const ProcessRecord& r : records) {
    if (r.pid == pid) return &r;
  }
  return nullptr;
}

TEST(ProcessTrafficTest, GroupsTheEndpointsByOwner) {
  const std::vector<SnapshotEndpoint> endpoints = {
      Endpoint(7, false, "LISTEN", 1),
      Endpoint(3, true, "LISTEN", 2, Counted{0, 0}),
      Endpoint(std::nullopt, true, "ESTAB", 3, Counted{50, 60}),
      Endpoint(7, true, "ESTAB", 4, Counted{1000, 20}),
      Endpoint(7, true, "ESTAB", 5, Counted{500, 5}),
      Endpoint(7, true, "ESTAB", 5, Counted{500, 5}),  // listed twice: counted once
      Endpoint(std::nullopt, false, "LISTEN", 6),
      Endpoint(3, true, "TIME_WAIT", 0),  // no counters
  };
  ProcessTraffic traffic;
  const std::vector<ProcessRecord> records = traffic.Next(endpoints, 5 * kSecond);
  ASSERT_EQ(records.size(), 3u);
  // By pid, the one without an owner last.
  EXPECT_EQ(records[0].pid, 3u);
  EXPECT_EQ(records[1].pid, 7u);
  EXPECT_EQ(records[2].pid, std::nullopt);
  // Process 7 has four rows, the repeated one included, but inode 5 adds its bytes once: 1000 +
  // 500 = 1500 sent and 20 + 5 = 25 received. Process 3 expects sums of 0, not empty ones, because
  // one of its sockets has counters, even though they are zero.
  const struct {
    std::optional<uint32_t> pid;
    long endpoints;
    long listening;
    std::optional<uint64_t> sent;
    std::optional<uint64_t> received;
  } expected[] = {
      {3, 2, 1, 0, 0},
      {7, 4, 1, 1500, 25},
      {std::nullopt, 2, 1, 50, 60},
  };
  for (const auto& x : expected) {
    SCOPED_TRACE(x.pid ? std::to_string(*x.pid) : "no owner");
    // Looked up by pid rather than by index, so a wrong order fails the checks above without also
    // confusing these.
    const ProcessRecord* r = RecordOf(records, x.pid);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->endpoints, x.endpoints);
    EXPECT_EQ(r->listening, x.listening);
    EXPECT_EQ(r->bytesSent, x.sent);
    EXPECT_EQ(r->bytesReceived, x.received);
    EXPECT_EQ(r->sendRate, std::nullopt);  // the first snapshot has none
  }
  EXPECT_EQ(records[1].process, "p7");
  EXPECT_EQ(records[1].exe, "/usr/bin/p7");
  EXPECT_EQ(records[1].uid, 1007u);
  EXPECT_EQ(records[2].process, "Unknown");
  EXPECT_EQ(records[2].exe, std::nullopt);

  // UDP alone: no sums.
  ProcessTraffic udpOnly;
  const std::vector<ProcessRecord> udp = udpOnly.Next({Endpoint(9, false, "LISTEN", 1)}, 0);
  ASSERT_EQ(udp.size(), 1u);
  // Empty rather than 0: no socket of this process has counters, which is a different answer from
  // having sent nothing.
  EXPECT_EQ(udp[0].bytesSent, std::nullopt);
  EXPECT_EQ(udp[0].bytesReceived, std::nullopt);
}

TEST(ProcessTrafficTest, RatesCountWhatEachSocketGrewBy) {
  ProcessTraffic traffic;
  // The first call only gives the later ones something to compare with, so its records are
  // dropped. The same ProcessTraffic must be used throughout, since it carries the counters from
  // one call to the next.
  traffic.Next({Endpoint(1, true, "ESTAB", 10, Counted{1000, 100}), Endpoint(1, true, "ESTAB", 11, Counted{5000, 0}),
                Endpoint(2, true, "ESTAB", 20, Counted{0, 9000})},
               10 * kSecond);
  // Two seconds on: 10 grew by 4000 and 200, 11 closed, 12 opened with 600
  // sent; 20 moved to process 3 and grew by 1000 received.
  const std::vector<ProcessRecord> records =
      traffic.Next({Endpoint(1, true, "ESTAB", 10, Counted{5000, 300}), Endpoint(1, true, "ESTAB", 12, Counted{600, 0}),
                    Endpoint(3, true, "ESTAB", 20, Counted{0, 10000}), Endpoint(4, false, "LISTEN", 30)},
                   12 * kSecond);
  // Growth is followed by socket, not by process. Inode 20 had 9000 received under process 2, so
  // process 3 is charged 1000 over two seconds, 500 per second, and not the whole 10000. Process 4
  // has only UDP and expects a rate of 0, not an empty one.
  const struct {
    uint32_t pid;
    uint64_t sendRate;
    uint64_t receiveRate;
  } expected[] = {{1, (4000 + 600) / 2, 200 / 2}, {3, 0, 1000 / 2}, {4, 0, 0}};
  // Process 2 owns nothing in the second snapshot, so it has no record, not one with zeros.
  ASSERT_EQ(records.size(), 3u);
  for (const auto& x : expected) {
    SCOPED_TRACE(x.pid);
    const ProcessRecord* r = RecordOf(records, x.pid);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->sendRate, x.sendRate);
    EXPECT_EQ(r->receiveRate, x.receiveRate);
  }
  // 5000 from inode 10 plus 600 from inode 12. The 5000 that inode 11 had sent leaves the sum when
  // it closes, so a process's total can fall between snapshots.
  EXPECT_EQ(RecordOf(records, 1)->bytesSent, 5600u);  // the open sockets only

  // A socket whose counter fell (its inode taken by a new socket) counts no
  // negative rate; half a second gives twice the bytes per second.
  const std::vector<ProcessRecord> later =
      traffic.Next({Endpoint(1, true, "ESTAB", 10, Counted{10, 300})}, 12 * kSecond + kSecond / 2);
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].sendRate, 0u);
  EXPECT_EQ(later[0].receiveRate, 0u);
  // The fallen counter becomes the new base: 10 to 110 is 100 bytes in half a second, so 200 per
  // second. Had the old 5000 been kept as the base, this rate would be 0 as well.
  const std::vector<ProcessRecord> next =
      traffic.Next({Endpoint(1, true, "ESTAB", 10, Counted{110, 350})}, 13 * kSecond);
  EXPECT_EQ(next[0].sendRate, 200u);
  EXPECT_EQ(next[0].receiveRate, 100u);
}

// The order matters, as tests pick these by index: 0 is UDP without an owner, 1 is a connection in
// a service, 2 is a listener in a container. Their inodes 1, 4 and 5 give ports 1001, 1004 and
// 1005.
std::vector<SnapshotEndpoint> Identified() {
  SnapshotEndpoint web = Endpoint(7, true, "ESTAB", 4, Counted{1000, 20});
  web.cgroup = "/system.slice/web.service";
  web.unit = "web.service";
  SnapshotEndpoint boxed = Endpoint(8, true, "LISTEN", 5, Counted{0, 0});
  boxed.cgroup = "/system.slice/docker-" + std::string(64, 'a') + ".scope";
  boxed.unit = "docker-" + std::string(64, 'a') + ".scope";
  boxed.container = std::string(64, 'a');
  return {Endpoint(std::nullopt, false, "LISTEN", 1), web, boxed};
}

// The time is fixed so that whole outputs can be compared. In the shape, the first flag adds the
// wide columns and the second the netns label; an empty shape asks for neither.
std::string Written(OutputFormat format, const std::vector<SnapshotEndpoint>& endpoints, const OutputShape& shape) {
  std::ostringstream out;
  WriteSnapshot(format, endpoints, "2024-01-02T03:04:05.006Z", out, shape);
  return out.str();
}

TEST(TrafficOutputTest, WideRowsAddTheFieldsAfterTheSeven) {
  const std::vector<SnapshotEndpoint> endpoints = Identified();
  // Reading the CSV with Python checks the quoting and the field count independently of the code
  // that wrote it. The four rows are the heading and the three endpoints.
  const tool_test::ProgramResult read =
      tool_test::RunPythonOn(Written(OutputFormat::kCsv, endpoints, {true, false}), tool_test::kCsvRowsAsJson);
  ASSERT_EQ(read.exitCode, 0) << read.err;
  const json rows = json::parse(read.out);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0],
            json({"Process", "Protocol", "Local Address", "Local Port", "Remote Address", "Remote Port", "Status",
                  "Bytes Sent", "Bytes Received", "Packets Sent", "Packets Received", "Cgroup", "Unit", "Container"}));
  EXPECT_EQ(rows[1], json({"Unknown", "UDP", "127.0.0.1", "1001", "*", "*", "LISTEN", "", "", "", "", "", "", ""}));
  // Packets Received is "0" because 20 / 100 rounds down, while Container is empty because it is
  // unknown. The two must not be written alike.
  EXPECT_EQ(rows[2], json({"p7", "TCP", "127.0.0.1", "1004", "127.0.0.1", "0", "ESTAB", "1000", "20", "10", "0",
                           "/system.slice/web.service", "web.service", ""}));
  EXPECT_EQ(rows[3][13], std::string(64, 'a'));

  const std::string tsv = Written(OutputFormat::kTsv, endpoints, {true, false});
  std::istringstream lines(tsv);
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  ASSERT_EQ(got.size(), 4u);
  // The closing tab stands before the empty Container field. Dropping it would leave this row with
  // thirteen fields under a heading of fourteen.
  EXPECT_EQ(got[2],
            "p7\tTCP\t127.0.0.1\t1004\t127.0.0.1\t0\tESTAB\t1000\t20\t10\t0\t/system.slice/web.service\t"
            "web.service\t");

  // Without the option: the seven fields only, the rows as before.
  for (OutputFormat format : {OutputFormat::kTsv, OutputFormat::kCsv}) {
    const std::string plain = Written(format, endpoints, {});
    EXPECT_EQ(plain.find("Bytes"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("web.service"), std::string::npos) << plain;
  }
  // The heading and the change rows come from separate calls, so both must be given the wide flag
  // or their columns would not line up. An added endpoint is its snapshot row, taken from got[2],
  // with "+" and a tab in front.
  std::ostringstream heading;
  WriteWatchHeading(OutputFormat::kTsv, heading, true);
  WriteChanges(OutputFormat::kTsv, {{ChangeKind::kAdded, endpoints[1]}}, "", heading, true);
  EXPECT_EQ(heading.str(),
            "Change\tProcess\tProtocol\tLocal Address\tLocal Port\tRemote Address\tRemote Port\tStatus\tBytes Sent\t"
            "Bytes Received\tPackets Sent\tPackets Received\tCgroup\tUnit\tContainer\n+\t" +
                got[2] + "\n");
}

std::string ProcessesWritten(OutputFormat format, const std::vector<ProcessRecord>& records, bool rates) {
  std::ostringstream out;
  WriteProcessSnapshot(format, records, "2024-01-02T03:04:05.006Z", rates, out);
  return out.str();
}

TEST(TrafficOutputTest, ProcessRecordsReadBackInEveryFormat) {
  ProcessTraffic traffic;
  const std::vector<SnapshotEndpoint> endpoints = Identified();
  // Sets the base for the second snapshot. The records in first come from a separate
  // ProcessTraffic, so they have nothing earlier to compare with.
  traffic.Next(endpoints, 0);
  std::vector<SnapshotEndpoint> grown = endpoints;
  // From 1000 to 3000 in two seconds gives the send rate of 1000 expected below. The received
  // count stays at 20, so its rate is 0.
  grown[1].bytesSent = 3000;
  const std::vector<ProcessRecord> first = ProcessTraffic().Next(endpoints, 0);
  const std::vector<ProcessRecord> second = traffic.Next(grown, 2 * kSecond);

  const json document = json::parse(ProcessesWritten(OutputFormat::kJson, second, true));
  EXPECT_EQ(document["schema"], 2);
  EXPECT_EQ(document["time"], "2024-01-02T03:04:05.006Z");
  const json& records = document["processes"];
  ASSERT_EQ(records.size(), 3u);
  // Comparing parsed values ignores key order but not presence: the unknown container has to be
  // there as null, not left out.
  EXPECT_EQ(records[0], json::parse(R"({"pid":7,"process":"p7","exe":"/usr/bin/p7","uid":1007,"unit":"web.service",
      "container":null,"endpoints":1,"listening":0,"bytes_sent":3000,"bytes_received":20,"send_rate":1000,
      "receive_rate":0})"));
  EXPECT_EQ(records[1]["container"], std::string(64, 'a'));
  EXPECT_EQ(records[2]["pid"], nullptr);
  EXPECT_EQ(records[2]["bytes_sent"], nullptr);
  EXPECT_EQ(records[2]["listening"], 1);

  // The first snapshot has no rates.
  std::istringstream lines(ProcessesWritten(OutputFormat::kNdjson, first, true));
  std::vector<json> objects;
  for (std::string line; std::getline(lines, line);) objects.push_back(json::parse(line));
  ASSERT_EQ(objects.size(), 3u);
  // Rates were asked for here, yet the key is absent, not null. contains() is needed to see that,
  // since operator[] on a non-const object would add the key as null.
  EXPECT_FALSE(objects[0].contains("send_rate"));
  EXPECT_EQ(objects[0]["bytes_sent"], 1000);

  const tool_test::ProgramResult read =
      tool_test::RunPythonOn(ProcessesWritten(OutputFormat::kCsv, second, true), tool_test::kCsvRowsAsJson);
  ASSERT_EQ(read.exitCode, 0) << read.err;
  const json rows = json::parse(read.out);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], json({"PID", "Process", "Exe", "UID", "Unit", "Container", "Endpoints", "Listening", "Bytes Sent",
                           "Bytes Received", "Send Rate", "Receive Rate"}));
  EXPECT_EQ(rows[1], json({"7", "p7", "/usr/bin/p7", "1007", "web.service", "", "1", "0", "3000", "20", "1000", "0"}));
  // Without an owner the PID is empty, and without TCP so are both byte sums, but the rates are 0
  // because an earlier snapshot exists.
  EXPECT_EQ(rows[3], json({"", "Unknown", "", "1000", "", "", "1", "1", "", "", "0", "0"}));

  // With rates off the two rate columns go from the heading and the rows alike, leaving ten
  // fields. The last row still ends in two tabs, holding places for its empty byte sums.
  const std::string tsv = ProcessesWritten(OutputFormat::kTsv, first, false);
  EXPECT_EQ(tsv,
            "PID\tProcess\tExe\tUID\tUnit\tContainer\tEndpoints\tListening\tBytes Sent\tBytes Received\n"
            "7\tp7\t/usr/bin/p7\t1007\tweb.service\t\t1\t0\t1000\t20\n"
            "8\tp8\t/usr/bin/p8\t1008\tdocker-" +
                std::string(64, 'a') + ".scope\t" + std::string(64, 'a') +
                "\t1\t1\t0\t0\n"
                "\tUnknown\t\t1000\t\t\t1\t1\t\t\n");
}

TEST(TrafficOutputTest, JsonDocumentsAreWrittenAsTheLibraryWritesThemWhole) {
  ProcessTraffic traffic;
  const std::vector<SnapshotEndpoint> endpoints = Identified();
  const std::string documents[] = {
      Written(OutputFormat::kJson, endpoints, {}),
      Written(OutputFormat::kJson, {}, {}),
      ProcessesWritten(OutputFormat::kJson, traffic.Next(endpoints, 0), false),
      ProcessesWritten(OutputFormat::kJson, {}, false),
  };
  for (const std::string& text : documents) {
    // Read back and written again by the library at once, in the same order.
    const nlohmann::ordered_json whole = nlohmann::ordered_json::parse(text);
    EXPECT_EQ(text, whole.dump(2) + "\n");
  }
  // An empty list must close on its own line as [], with no line break inside, and be the last
  // member of the document.
  EXPECT_NE(documents[1].find("\"endpoints\": []\n}"), std::string::npos) << documents[1];
}

TEST(TrafficOutputTest, OpenMetricsLabelsTheOwnerAndGaugesTheTraffic) {
  std::vector<SnapshotEndpoint> endpoints = Identified();
  SnapshotEndpoint other = endpoints[1];  // the same process's other connection
  // A different inode makes this a socket of its own and not a repeat of endpoints[1], so both add
  // to the gauges: 1000 + 24 = 1024 bytes sent and 20 + 20 = 40 received.
  other.inode = 9;
  other.bytesSent = 24;
  endpoints.push_back(other);
  const std::string text = Written(OutputFormat::kOpenMetrics, endpoints, {});
  // Both connections share all their labels, so they fold into one sample with the value 2. No
  // container label appears, since p7 has none.
  EXPECT_NE(text.find("portlens_endpoints{protocol=\"tcp\",family=\"4\",status=\"ESTAB\",process=\"p7\","
                      "unit=\"web.service\"} 2\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("portlens_listener{protocol=\"tcp\",family=\"4\",address=\"127.0.0.1\",port=\"1005\","
                      "process=\"p8\",unit=\"docker-" +
                      std::string(64, 'a') + ".scope\",container=\"" + std::string(64, 'a') + "\"} 1\n"),
            std::string::npos)
      << text;
  // Where nothing is known there is no label.
  EXPECT_NE(text.find("portlens_listener{protocol=\"udp\",family=\"4\",address=\"127.0.0.1\",port=\"1001\","
                      "process=\"Unknown\"} 1\n"),
            std::string::npos)
      << text;
  for (const char* gauge : {"portlens_tcp_bytes_sent", "portlens_tcp_bytes_received", "portlens_tcp_packets_sent",
                            "portlens_tcp_packets_received"}) {
    EXPECT_NE(text.find(std::string("# TYPE ") + gauge + " gauge\n"), std::string::npos) << gauge;
  }
  EXPECT_NE(text.find("portlens_tcp_bytes_sent{process=\"p7\",unit=\"web.service\"} 1024\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("portlens_tcp_bytes_received{process=\"p7\",unit=\"web.service\"} 40\n"), std::string::npos)
      << text;
  // The series must be absent, not 0, which would claim a measurement that was not made.
  EXPECT_EQ(text.find("portlens_tcp_bytes_sent{process=\"Unknown\""), std::string::npos) << "UDP has no traffic";
  EXPECT_EQ(text.find("netns="), std::string::npos);

  // With several namespaces read, each is its own series.
  SnapshotEndpoint elsewhere = endpoints[2];
  elsewhere.netns = kNetns + 1;
  const std::string both = Written(OutputFormat::kOpenMetrics, {endpoints[2], elsewhere}, {false, true});
  for (uint64_t netns : {kNetns, kNetns + 1}) {
    EXPECT_NE(both.find("port=\"1005\",process=\"p8\",unit=\"docker-" + std::string(64, 'a') + ".scope\",container=\"" +
                        std::string(64, 'a') + "\",netns=\"" + std::to_string(netns) + "\"} 1\n"),
              std::string::npos)
        << both;
  }
  // OpenMetrics requires this line at the very end, and a reader may take a text without it as cut
  // short.
  EXPECT_EQ(both.substr(both.size() - 6), "# EOF\n");
}

TEST(TrafficOutputTest, OnlyOutputsThatShowTrafficAskForIt) {
  // Traffic is expected for the formats that carry it whatever the other options, and for CSV only
  // when --wide or --by process adds the columns. In these cases traffic never comes without
  // records. Both spellings, "--by process" and "--by=process", must give the same answer.
  const struct {
    std::vector<std::string> args;
    bool records;
    bool traffic;
  } cases[] = {
      {{}, false, false},
      {{"--format", "csv"}, true, false},
      {{"--watch", "--format", "csv", "--family", "all"}, true, false},
      {{"--listening"}, true, false},
      {{"--format", "json"}, true, true},
      {{"--format", "ndjson", "--watch"}, true, true},
      {{"--format", "openmetrics"}, true, true},
      {{"--wide"}, true, true},
      {{"--by", "process"}, true, true},
      {{"--by=process", "--format", "csv"}, true, true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> words = {"portlens-snapshot"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    // The pointers are taken only after words is complete, because growing the vector could move
    // the strings and leave argv dangling. argv has no closing null pointer, so the count passed
    // along is its only bound.
    for (std::string& word : words) argv.push_back(word.data());
    // Made anew for each case, so that an option set by one command line cannot carry over to the
    // next.
    SnapshotOptions options;
    std::string error;
    ASSERT_TRUE(ParseSnapshotOptions(static_cast<int>(argv.size()), argv.data(), &options, &error)) << error;
    EXPECT_EQ(options.NeedsRecords(), c.records) << ::testing::PrintToString(c.args);
    EXPECT_EQ(options.NeedsTraffic(), c.traffic) << ::testing::PrintToString(c.args);
  }
}

}  // namespace
