/*
 * Runs hand-written table texts in the /proc/net layout through ParseProcNetTable and compares the
 * result with entries that Entry() builds from readable addresses, so a wrong byte order or field
 * width shows up as a mismatch. The first two tests pin the IPv4 and IPv6 decoding, and the next
 * two cover damaged rows, a missing final newline and a family that doesn't fit the text. The last
 * test checks ParseSocketCountBound, which turns sockstat text into an upper bound on the number
 * of sockets.
 */
#include "platform/linux/proc_net_parser.h"

#include <gtest/gtest.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "sock_diag_builder.h"

namespace {

using endpoint_test::Entry;
using platform::ParseProcNetTable;
using platform::SocketEntry;

// The column titles sit where rows have their slot number and addresses, and the tests that
// prepend this line expect no entry for it.
const char kTcpHeader[] =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// The entry with the owner uid the line gives.
SocketEntry Owned(SocketEntry entry, uint32_t uid) {
  // Entry() takes no uid, so rows of a nonzero owner get theirs here before the comparison.
  entry.uid = uid;
  return entry;
}

TEST(ProcNetParser, ReadsIpv4Lines) {
  // An address is the 32-bit word as a little-endian machine prints it, so its bytes read
  // backwards: 0302010A is 0A 01 02 03, or 10.1.2.3. Ports are plain hex: C350 is 50000 and 01BB
  // is 443. State 0A is 10, TCP_LISTEN.
  const std::string text =
      std::string(kTcpHeader) +
      "   0: 0100007F:0050 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 "
      "12345 1 0000000000000000 100 0 0 10 0\n"
      "   1: 0100007F:C350 0302010A:01BB 01 00000000:00000000 02:000001F4 00000000  1000        0 "
      "67890 2 0000000000000000 20 4 30 10 -1\n"
      "   2: 0100007F:C351 0100007F:0050 06 00000000:00000000 03:00001770 00000000     0        0 0 "
      "3 0000000000000000\n";
  std::vector<SocketEntry> entries;
  ParseProcNetTable(text, AF_INET, &entries);
  // The TIME_WAIT row ends after fewer columns and has inode 0, yet it must be kept like the
  // others.
  const std::vector<SocketEntry> expected = {
      Entry(TCP_LISTEN, "127.0.0.1", 80, "0.0.0.0", 0, 12345),
      Owned(Entry(TCP_ESTABLISHED, "127.0.0.1", 50000, "10.1.2.3", 443, 67890), 1000),
      Entry(TCP_TIME_WAIT, "127.0.0.1", 50001, "127.0.0.1", 80, 0),
  };
  EXPECT_EQ(entries, expected);
}

TEST(ProcNetParser, ReadsIpv6LinesWordByWord) {
  // An IPv6 address is four 32-bit words, each reversed on its own. In the first row the words
  // FFFF0000 and 0100007F become 00 00 FF FF and 7F 00 00 01, giving ::ffff:127.0.0.1. Reversing
  // all 16 bytes at once would put the words in the wrong order.
  const std::string text =
      std::string(kTcpHeader) +
      "   0: 0000000000000000FFFF00000100007F:1F90 0000000000000000FFFF00000200007F:9C40 01 "
      "00000000:00000000 00:00000000 00000000  1000        0 4321 1 0000000000000000 20 4 0 10 -1\n"
      "   1: 00000000000000000000000001000000:0016 00000000000000000000000000000000:0000 0A "
      "00000000:00000000 00:00000000 00000000     0        0 77 1 0000000000000000 100 0 0 10 0\n";
  std::vector<SocketEntry> entries;
  ParseProcNetTable(text, AF_INET6, &entries);
  const std::vector<SocketEntry> expected = {
      Owned(Entry(TCP_ESTABLISHED, "::ffff:127.0.0.1", 8080, "::ffff:127.0.0.2", 40000, 4321), 1000),
      Entry(TCP_LISTEN, "::1", 22, "::", 0, 77),
  };
  EXPECT_EQ(entries, expected);
}

TEST(ProcNetParser, SkipsMalformedLinesAndKeepsTheRest) {
  const std::string good =
      "   7: 0100007F:0035 00000000:0000 07 00000000:00000000 00:00000000 00000000   101        0 999 2 "
      "0000000000000000 0\n";
  // Apart from the first two, each text is a plausible row with one thing wrong, so a case fails
  // if its particular check is lost. The twenty-digit inode is above 18446744073709551615, the
  // largest 64-bit value, and must be refused, not wrapped.
  const char* const bad[] = {
      "",
      "garbage",
      "   0: 0100007F:0035 00000000:0000 07 00000000:00000000 00:00000000 00000000   101        0\n",  // no inode
      "   0: 100007F:0035 00000000:0000 07 00000000:00000000 00:00000000 00000000 101 0 999\n",        // 7 digits
      "   0: 0100007F0:035 00000000:0000 07 00000000:00000000 00:00000000 00000000 101 0 999\n",       // colon moved
      "   0: 0100007G:0035 00000000:0000 07 00000000:00000000 00:00000000 00000000 101 0 999\n",       // not hex
      "   0: 0100007F:35 00000000:0000 07 00000000:00000000 00:00000000 00000000 101 0 999\n",         // short port
      "   0: 0100007F:00035 00000000:0000 07 00000000:00000000 00:00000000 00000000 101 0 999\n",      // long port
      "   0: 0100007F:0035 00000000-0000 07 00000000:00000000 00:00000000 00000000 101 0 999\n",       // no colon
      "   0: 0100007F:0035 00000000:0000 7 00000000:00000000 00:00000000 00000000 101 0 999\n",        // 1-digit state
      "   0: 0100007F:0035 00000000:0000 00 00000000:00000000 00:00000000 00000000 101 0 999\n",       // state 0
      "   0: 0100007F:0035 00000000:0000 07 00000000:00000000 00:00000000 00000000 101 0 -999\n",      // signed inode
      "   0: 0100007F:0035 00000000:0000 07 00000000:00000000 00:00000000 00000000 101 0 99999999999999999999\n",
      "   x: 0100007F:0035 00000000:0000 07 00000000:00000000 00:00000000 00000000 101 0 999\n",  // slot
      "   0 0100007F:0035 00000000:0000 07 00000000:00000000 00:00000000 00000000 101 0 999\n",   // slot colon
      "   0: 00000000000000000000000001000000:0016 00000000000000000000000000000000:0000 0A 0 0 0 0 0 77\n",  // IPv6
  };
  for (const char* line : bad) {
    std::vector<SocketEntry> entries;
    // A good row on both sides shows that a bad one neither ends the parse nor spoils the row
    // after it. Texts that bring their own newline also leave a blank line here, which must yield
    // nothing.
    ParseProcNetTable(good + line + "\n" + good, AF_INET, &entries);
    ASSERT_EQ(entries.size(), 2u) << line;
    // Port 0035 is 53, and state 07 is TCP_CLOSE, which /proc/net/udp shows for unconnected
    // sockets.
    EXPECT_EQ(entries[0], Owned(Entry(TCP_CLOSE, "127.0.0.1", 53, "0.0.0.0", 0, 999), 101)) << line;
    EXPECT_EQ(entries[1], entries[0]) << line;
  }
}

TEST(ProcNetParser, LastLineWithoutNewlineAndOtherFamilies) {
  const std::string line =
      "   0: 0100007F:0035 00000000:0000 07 00000000:00000000 00:00000000 00000000   101        0 999";
  std::vector<SocketEntry> entries;
  ParseProcNetTable(line, AF_INET, &entries);
  EXPECT_EQ(entries.size(), 1u);
  // The vector isn't cleared between calls, so a count that stays at 1 shows that neither call
  // added a row. An IPv6 address needs 32 hex digits and this row has 8.
  ParseProcNetTable(line, AF_INET6, &entries);  // IPv4 widths in an IPv6 table
  ParseProcNetTable(line, AF_UNIX, &entries);
  EXPECT_EQ(entries.size(), 1u);
}

TEST(ProcNetParser, SocketCountBoundFromSockstat) {
  // The bound is the "used" count plus the TCP "tw" count: 52009 + 12 = 52021. A count that is
  // missing or unreadable adds 0 and the other still counts. In the case with the largest 64-bit
  // value, adding 5 would wrap round to 4, so the expected result is the cap 1 << 26.
  const struct {
    const char* text;
    size_t bound;
  } cases[] = {
      {"sockets: used 52009\nTCP: inuse 49401 orphan 0 tw 12 alloc 49401 mem 342\nUDP: inuse 2600 mem 0\n", 52021},
      {"sockets: used 7\n", 7},
      {"TCP: inuse 1 orphan 0 tw 30 alloc 1 mem 0\n", 30},
      {"sockets: used 5\nTCP: inuse 1 orphan 0 tw\n", 5},            // a count cut off
      {"sockets: used -3\nTCP: inuse 1 tw x alloc 1\n", 0},          // no numbers
      {"sockets: used 99999999999999999999999\n", 0},                // past 64 bits
      {"sockets: used 18446744073709551615\nTCP: tw 5\n", 1 << 26},  // past any table
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::ParseSocketCountBound(c.text), c.bound) << c.text;
}

}  // namespace
