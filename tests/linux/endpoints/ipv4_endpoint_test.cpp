/*
 * Feeds socket entries of known shape through ToIpv4Endpoint and checks which ones appear in the
 * IPv4 view and with what addresses. Each row of the table holds an entry, the flag passed with it
 * and the expected outcome, and one loop checks them all. The rows cover plain IPv4, IPv4-mapped
 * addresses, wildcard listeners and real IPv6, which has to be left out.
 */
#include "platform/linux/ipv4_endpoint.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/tcp.h>

#include "sock_diag_builder.h"

namespace {

using endpoint_test::Entry;
using platform::Ipv4Endpoint;
using platform::SocketEntry;
using platform::ToIpv4Endpoint;

std::string Text(const std::array<uint8_t, 4>& addr) {
  char buf[INET_ADDRSTRLEN];
  return inet_ntop(AF_INET, addr.data(), buf, sizeof buf);
}

struct Case {
  const char* what;
  SocketEntry entry;
  bool v6onlyKnown;
  bool shown;
  const char* local;
  const char* remote;
};

TEST(Ipv4Endpoint, FoldsDualStackSocketsIntoTheIpv4View) {
  const Case cases[] = {
      {"IPv4 as it is", Entry(TCP_ESTABLISHED, "127.0.0.1", 80, "10.0.0.9", 5000, 1), true, true, "127.0.0.1",
       "10.0.0.9"},
      {"IPv4 wildcard listener", Entry(TCP_LISTEN, "0.0.0.0", 80, "0.0.0.0", 0, 1), false, true, "0.0.0.0", "0.0.0.0"},
      {"both sides mapped", Entry(TCP_ESTABLISHED, "::ffff:127.0.0.1", 80, "::ffff:127.0.0.2", 5000, 1), false, true,
       "127.0.0.1", "127.0.0.2"},
      {"mapped listener", Entry(TCP_LISTEN, "::ffff:127.0.0.1", 80, "::", 0, 1), false, true, "127.0.0.1", "0.0.0.0"},
      {"dual-stack :: listener", Entry(TCP_LISTEN, "::", 80, "::", 0, 1, false), true, true, "0.0.0.0", "0.0.0.0"},
      {"v6only :: listener", Entry(TCP_LISTEN, "::", 80, "::", 0, 1, true), true, false, "", ""},
      {":: listener, v6only unknown", Entry(TCP_LISTEN, "::", 80, "::", 0, 1, false), false, false, "", ""},
      {"dual-stack :: UDP", Entry(TCP_CLOSE, "::", 53, "::", 0, 1, false), true, true, "0.0.0.0", "0.0.0.0"},
      {"loopback ::1", Entry(TCP_LISTEN, "::1", 80, "::", 0, 1), true, false, "", ""},
      {"global IPv6 connection", Entry(TCP_ESTABLISHED, "fd00::2", 80, "fd00::3", 5000, 1), true, false, "", ""},
      {"mapped local, IPv6 remote", Entry(TCP_ESTABLISHED, "::ffff:127.0.0.1", 80, "fd00::3", 5000, 1), true, false, "",
       ""},
      {":: local with a peer", Entry(TCP_SYN_SENT, "::", 0, "fd00::3", 80, 1), true, false, "", ""},
  };
  for (const Case& c : cases) {
    Ipv4Endpoint out;
    // A nonzero start value, so the pid check at the end of the loop fails if the conversion
    // leaves the field alone.
    out.pid = 77;
    ASSERT_EQ(ToIpv4Endpoint(c.entry, c.v6onlyKnown, &out), c.shown) << c.what;
    // Hidden rows carry empty address strings, so only the return value is compared for them.
    if (!c.shown) continue;
    EXPECT_EQ(Text(out.localAddr), c.local) << c.what;
    EXPECT_EQ(Text(out.remoteAddr), c.remote) << c.what;
    EXPECT_EQ(out.localPort, c.entry.localPort) << c.what;
    EXPECT_EQ(out.remotePort, c.entry.remotePort) << c.what;
    EXPECT_EQ(out.linuxState, c.entry.state) << c.what;
    EXPECT_EQ(out.inode, c.entry.inode) << c.what;
    EXPECT_EQ(out.pid, 0u) << c.what;  // owners come later
  }
}

}  // namespace
