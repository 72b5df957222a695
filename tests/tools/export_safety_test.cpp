// Hostile process names through every format: nothing a spreadsheet would
// run, no record a line splitter cuts in two, no two series with one label
// set, and nothing a terminal would reorder or hide.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "program_run.h"
#include "tools/endpoint_watch.h"
#include "tools/output_formats.h"

namespace {

using nlohmann::json;

// One row per name, with what two formats must make of it. tsv is compared byte for byte with the
// written line; csv is compared after unquoting, so it holds the added apostrophe but no field
// quotes.
struct HostileName {
  const char* name;
  const char* tsv;  // the Process cell as tsv writes it
  const char* csv;  // the Process field as a CSV reader reads it back
};

// The order counts: Hostile() numbers the names by it, and the JSON test takes entry 10 as the
// U+2028 name. dup\xff and dup\xfe both turn into dup plus U+FFFD, the one collision the
// OpenMetrics test reckons with. The literals before dhss are split because its d would otherwise
// be read as one more digit of the hex escape.
const HostileName kNames[] = {
    {"=1+2", "=1+2", "'=1+2"},
    {"+SUM(1,2)", "+SUM(1,2)", "'+SUM(1,2)"},
    {"-2+3", "-2+3", "'-2+3"},
    {"@SUM(1)", "@SUM(1)", "'@SUM(1)"},
    {"\tcmd", "\\tcmd", "'\tcmd"},
    {"\r=cmd", "\\x0d=cmd", "'\r=cmd"},
    {"=\"q\",x", "=\"q\",x", "'=\"q\",x"},
    {"a=b-c", "a=b-c", "a=b-c"},  // only the first character counts
    {"dup\xff", "dup\xff", "dup\xef\xbf\xbd"},
    {"dup\xfe", "dup\xfe", "dup\xef\xbf\xbd"},
    {"ls\xe2\x80\xa8sep", "ls\\xe2\\x80\\xa8sep", "ls\xe2\x80\xa8sep"},
    {"ps\xe2\x80\xa9sep", "ps\\xe2\\x80\\xa9sep", "ps\xe2\x80\xa9sep"},
    {"\xe2\x80\xae"
     "dhss",
     "\\xe2\\x80\\xae"
     "dhss",
     "\xe2\x80\xae"
     "dhss"},
    {"ss\xe2\x80\x8bhd", "ss\\xe2\\x80\\x8bhd", "ss\xe2\x80\x8bhd"},
};

// A UDP socket on 127.0.0.1:53 of a process with that name.
SnapshotEndpoint Named(const std::string& name, uint64_t inode) {
  SnapshotEndpoint e;
  e.localAddress = "127.0.0.1";
  e.localPort = 53;
  e.status = "LISTEN";
  e.pid = 100 + static_cast<uint32_t>(inode);
  e.process = name;
  e.inode = inode;
  // The name goes into the process field and the first cell. A test that wants other CSV text has
  // to change the cell, as the one that sets cells[2] does.
  e.cells = {name, "UDP", "127.0.0.1", "53", "*", "*", "LISTEN"};
  return e;
}

std::vector<SnapshotEndpoint> Hostile() {
  std::vector<SnapshotEndpoint> endpoints;
  // size() is read before the push, so the inodes run from 1 to 14 in table order and the pids
  // from 101 to 114.
  for (const HostileName& n : kNames) endpoints.push_back(Named(n.name, endpoints.size() + 1));
  return endpoints;
}

std::string Written(OutputFormat format, const std::vector<SnapshotEndpoint>& endpoints) {
  std::ostringstream out;
  WriteSnapshot(format, endpoints, "2024-01-02T03:04:05.006Z", out);
  return out.str();
}

// What a Python script reading the text prints, as JSON.
json PythonReads(const std::string& text, const char* script) {
  const tool_test::ProgramResult read = tool_test::RunPythonOn(text, script);
  EXPECT_EQ(read.exitCode, 0) << read.err;
  // With exceptions off, output that isn't JSON becomes a discarded value, which then fails the
  // caller's size check.
  return json::parse(read.out, nullptr, false);
}

TEST(ExportSafetyTest, TsvEscapesTheCharactersThatHideOrReorderText) {
  std::istringstream lines(Written(OutputFormat::kTsv, Hostile()));
  std::string line;
  std::getline(lines, line);  // the heading
  for (const HostileName& n : kNames) {
    ASSERT_TRUE(std::getline(lines, line));
    // The whole row is compared, so a raw tab left in \tcmd would show up as an extra column.
    EXPECT_EQ(line, std::string(n.tsv) + "\tUDP\t127.0.0.1\t53\t*\t*\tLISTEN") << n.tsv;
  }
  EXPECT_FALSE(std::getline(lines, line));
}

TEST(ExportSafetyTest, CsvNeutralisesFormulasInAnyCellAndStaysRfc4180) {
  std::vector<SnapshotEndpoint> endpoints = Hostile();
  // Any text cell, not only the Process one.
  SnapshotEndpoint odd = Named("plain", 99);
  // Cell 2 is the local address and cell 6 the status.
  odd.cells[2] = "-1";
  odd.cells[6] = "=STATUS()";
  endpoints.push_back(odd);
  const std::string csv = Written(OutputFormat::kCsv, endpoints);
  // The ' comes first and the field is quoted with it.
  EXPECT_NE(csv.find("\r\n\"'+SUM(1,2)\",UDP,"), std::string::npos) << csv;
  // The \r\n in front ties the match to the start of a record. The lone \r inside the name is why
  // this field needs quotes.
  EXPECT_NE(csv.find("\r\n\"'\r=cmd\",UDP,"), std::string::npos) << csv;
  // Quotes inside a quoted field are doubled, and the comma stays inside it.
  EXPECT_NE(csv.find("\r\n\"'=\"\"q\"\",x\",UDP,"), std::string::npos) << csv;
  // Without a comma, quote or line break in it, the field stays bare even with the apostrophe
  // added.
  EXPECT_NE(csv.find("\r\n'=1+2,UDP,127.0.0.1,53,*,*,LISTEN\r\n"), std::string::npos) << csv;

  // newline='' hands the reader the raw \r of the \r=cmd name, which open() would otherwise turn
  // into \n. The strict utf-8 decoding makes the script fail if a raw \xff got through.
  const json rows = PythonReads(
      csv,
      "import csv, json, sys; print(json.dumps(list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))))");
  // The heading, 14 names and the odd row make 16.
  ASSERT_EQ(rows.size(), std::size(kNames) + 2);
  EXPECT_EQ(rows[0][0], "Process");
  for (size_t i = 0; i < std::size(kNames); ++i) {
    EXPECT_EQ(rows[i + 1], json({kNames[i].csv, "UDP", "127.0.0.1", "53", "*", "*", "LISTEN"})) << kNames[i].csv;
  }
  EXPECT_EQ(rows.back(), json({"plain", "UDP", "'-1", "53", "*", "*", "'=STATUS()"}));
}

// Inode 1 stays with another pid (~), inode 3 is new (+) and inode 2 is missing (-). The marks +
// and - must stay bare, although a name that starts with either gets an apostrophe.
TEST(ExportSafetyTest, CsvWatchKeepsItsChangeMarks) {
  EndpointWatch watch;
  const std::vector<SnapshotEndpoint> first = {Named("-2+3", 1), Named("=1+2", 2)};
  // The first call only gives the watch its starting point; its result is dropped.
  watch.Next(first);
  std::vector<SnapshotEndpoint> second = {first[0], Named("@x", 3)};
  second[0].pid = 7;
  std::ostringstream out;
  WriteChanges(OutputFormat::kCsv, watch.Next(second), "", out);
  EXPECT_EQ(out.str(),
            "~,'-2+3,UDP,127.0.0.1,53,*,*,LISTEN\r\n"
            "+,'@x,UDP,127.0.0.1,53,*,*,LISTEN\r\n"
            "-,'=1+2,UDP,127.0.0.1,53,*,*,LISTEN\r\n");
}

TEST(ExportSafetyTest, JsonAndNdjsonKeepTheExactNameAndNoRawLineSeparator) {
  const std::vector<SnapshotEndpoint> endpoints = Hostile();
  for (OutputFormat format : {OutputFormat::kJson, OutputFormat::kNdjson}) {
    const std::string text = Written(format, endpoints);
    EXPECT_EQ(text.find("\xe2\x80\xa8"), std::string::npos);
    EXPECT_EQ(text.find("\xe2\x80\xa9"), std::string::npos);
    EXPECT_NE(text.find("ls\\u2028sep"), std::string::npos);
    EXPECT_NE(text.find("ps\\u2029sep"), std::string::npos);
  }
  // Python's str.splitlines ends a line at U+2028 and U+2029 as JavaScript
  // does; every line must still be one whole record.
  const json records = PythonReads(Written(OutputFormat::kNdjson, endpoints),
                                   "import json, sys; text = open(sys.argv[1], encoding='utf-8').read(); "
                                   "print(json.dumps([json.loads(line) for line in text.splitlines()]))");
  const json document = json::parse(Written(OutputFormat::kJson, endpoints));
  ASSERT_EQ(records.size(), std::size(kNames));
  for (size_t i = 0; i < std::size(kNames); ++i) {
    // JSON text can't hold the raw \xff of dup\xff, so the expected name goes through ValidUtf8
    // too.
    const std::string exact = ValidUtf8(kNames[i].name);
    EXPECT_EQ(records[i]["process"], exact) << i;
    EXPECT_EQ(document["endpoints"][i]["process"], exact) << i;
  }
  // A change event is written the same way.
  std::ostringstream event;
  WriteChanges(OutputFormat::kNdjson, {{ChangeKind::kAdded, endpoints[10]}}, "", event);
  EXPECT_EQ(event.str().find("\xe2\x80\xa8"), std::string::npos);
  EXPECT_EQ(json::parse(event.str())["endpoint"]["process"], kNames[10].name);
}

TEST(ExportSafetyTest, OpenMetricsSeriesAreUniqueAfterReplacement) {
  std::vector<SnapshotEndpoint> endpoints = Hostile();
  // After replacement this has the same process label as the two dup names, but it differs in
  // protocol and status and must keep a series of its own.
  SnapshotEndpoint tcp = Named("dup\xfd", 50);
  tcp.tcp = true;
  tcp.status = "ESTAB";
  endpoints.push_back(tcp);  // no listener
  const std::string text = Written(OutputFormat::kOpenMetrics, endpoints);
  std::map<std::string, int> series;
  std::map<std::string, long> totals;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    // The value follows the last space; searching from the right leaves a space within a label
    // harmless.
    const size_t space = line.rfind(' ');
    ++series[line.substr(0, space)];
    // The metric name, up to the brace, is the key, so the totals add up over all label sets.
    totals[line.substr(0, line.find('{'))] += std::stol(line.substr(space + 1));
  }
  for (const auto& [labels, times] : series) EXPECT_EQ(times, 1) << labels;
  // Each endpoint is counted once, the two that collide together.
  EXPECT_EQ(totals["portlens_endpoints"], static_cast<long>(endpoints.size()));
  EXPECT_EQ(totals["portlens_listener"], static_cast<long>(endpoints.size() - 1));
  // The 14 names give 13 label sets, as two of them collide. That makes 13 listener series, 13 UDP
  // endpoint series and one for the TCP connection, 27 in all.
  EXPECT_EQ(series.size(), 2 * (std::size(kNames) - 1) + 1);
  EXPECT_NE(text.find("portlens_listener{protocol=\"udp\",family=\"4\",address=\"127.0.0.1\",port=\"53\",process=\"dup"
                      "\xef\xbf\xbd\"} 2\n"),
            std::string::npos)
      << text;
  EXPECT_NE(
      text.find("portlens_endpoints{protocol=\"udp\",family=\"4\",status=\"LISTEN\",process=\"dup\xef\xbf\xbd\"} 2\n"),
      std::string::npos);
  EXPECT_NE(
      text.find("portlens_endpoints{protocol=\"tcp\",family=\"4\",status=\"ESTAB\",process=\"dup\xef\xbf\xbd\"} 1\n"),
      std::string::npos);
}

}  // namespace
