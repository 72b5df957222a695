// Arbitrary text as a /proc/net table, read once as tcp/udp (IPv4) and once
// as tcp6/udp6, then the IPv4 view the fallback path takes of each socket.
#include <sys/socket.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/linux/ipv4_endpoint.h"
#include "platform/linux/proc_net_parser.h"

namespace {

using platform::SocketEntry;

// The shortest lines that parse: "0:", two endpoints, a state, five
// one-character fields and an inode, nine blanks between, and a newline.
constexpr size_t kShortestIpv4Line = 2 + 13 + 13 + 2 + 5 + 1 + 9 + 1;
constexpr size_t kShortestIpv6Line = 2 + 37 + 37 + 2 + 5 + 1 + 9 + 1;

void CheckEntries(const std::string& text, int family, const std::vector<SocketEntry>& entries) {
  for (const SocketEntry& entry : entries) {
    FUZZ_CHECK(entry.family == family && entry.state != 0 && !entry.v6only);
    if (family == AF_INET) {
      // The IPv4 tables fill only the first four bytes of an address.
      FUZZ_CHECK(std::all_of(entry.localAddr.begin() + 4, entry.localAddr.end(), [](uint8_t b) { return b == 0; }));
      FUZZ_CHECK(std::all_of(entry.remoteAddr.begin() + 4, entry.remoteAddr.end(), [](uint8_t b) { return b == 0; }));
    }
    platform::Ipv4Endpoint endpoint;
    const bool shown = platform::ToIpv4Endpoint(entry, false, &endpoint);
    if (family == AF_INET) FUZZ_CHECK(shown);
    if (shown) FUZZ_CHECK(endpoint.inode == entry.inode && endpoint.localPort == entry.localPort);
  }

  // The table reads line by line: parsing each line alone gives the same.
  std::vector<SocketEntry> lineByLine;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    platform::ParseProcNetTable(text.substr(start, end - start), family, &lineByLine);
    start = end + 1;
  }
  FUZZ_CHECK(lineByLine == entries);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = fuzz::Text(data, size);
  std::vector<SocketEntry> v4, v6, other;
  platform::ParseProcNetTable(text, AF_INET, &v4);
  platform::ParseProcNetTable(text, AF_INET6, &v6);
  platform::ParseProcNetTable(text, AF_UNIX, &other);
  FUZZ_CHECK(other.empty());

  // The address width tells the families apart, so no line counts twice.
  const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  FUZZ_CHECK(v4.size() + v6.size() <= lines);
  FUZZ_CHECK(v4.size() * kShortestIpv4Line + v6.size() * kShortestIpv6Line <= size + 1);

  CheckEntries(text, AF_INET, v4);
  CheckEntries(text, AF_INET6, v6);
  return 0;
}
