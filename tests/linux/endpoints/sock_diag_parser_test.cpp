/*
 * Feeds hand-built netlink replies to the socket-diagnostics parser and checks both the status it
 * reports and the entries it hands out. SockDiagBuilder makes the replies, some of which are then
 * overwritten or cut, and Parse passes them to ParseSockDiagReply in one piece. The main rule
 * under test is all or nothing: a reply that reaches a good end message yields its sockets, while
 * a refused, interrupted or truncated one adds none. SockDiagStream takes a dump datagram by
 * datagram instead and gives the entries to a callback. The last tests hang tcp_info attributes of
 * chosen lengths on a socket to see which counters are read.
 */
#include "platform/linux/sock_diag_parser.h"

#include <gtest/gtest.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>

#include "sock_diag_builder.h"

namespace {

using endpoint_test::Entry;
using endpoint_test::SockDiagBuilder;
using platform::ParseSockDiagReply;
using platform::SockDiagStatus;
using platform::SocketEntry;

platform::SockDiagResult Parse(const std::string& bytes, std::vector<SocketEntry>* entries) {
  return ParseSockDiagReply(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), entries);
}

TEST(SockDiagParser, ReadsEverySocketOfAMultiPartDump) {
  const std::vector<SocketEntry> sockets = {
      Entry(TCP_LISTEN, "0.0.0.0", 80, "0.0.0.0", 0, 1001),
      Entry(TCP_ESTABLISHED, "127.0.0.1", 80, "10.1.2.3", 51000, 1002),
      Entry(TCP_TIME_WAIT, "127.0.0.1", 51001, "127.0.0.1", 80, 0),
      Entry(TCP_LISTEN, "::", 8080, "::", 0, 1003, true),
      Entry(TCP_ESTABLISHED, "::ffff:127.0.0.1", 8080, "::ffff:127.0.0.1", 40000, 1004),
  };
  // Two "datagrams" back to back, with a no-op between, as a dump arrives.
  SockDiagBuilder reply;
  reply.Socket(sockets[0]).Socket(sockets[1]).Noop().Socket(sockets[2]);
  reply.Socket(sockets[3]).Socket(sockets[4]).Done();

  std::vector<SocketEntry> entries;
  platform::SockDiagResult result = Parse(reply.Bytes(), &entries);
  EXPECT_EQ(result.status, SockDiagStatus::kComplete);
  // Whole entries are compared in order, so a port left in network byte order or a dropped
  // TIME_WAIT socket with inode 0 would show.
  EXPECT_EQ(entries, sockets);
  EXPECT_TRUE(entries[3].v6only);
  // This socket does carry the v6only attribute, with the value 0, so its presence alone must not
  // set the flag.
  EXPECT_FALSE(entries[4].v6only);
}

TEST(SockDiagParser, EmptyDumpIsComplete) {
  std::vector<SocketEntry> entries;
  EXPECT_EQ(Parse(SockDiagBuilder().Done().Bytes(), &entries).status, SockDiagStatus::kComplete);
  EXPECT_TRUE(entries.empty());
}

TEST(SockDiagParser, SkipsSocketsOfOtherFamiliesAndUnknownMessages) {
  SocketEntry unix_socket = Entry(TCP_LISTEN, "1.2.3.4", 1, "0.0.0.0", 0, 7);
  // Only the family is changed; the message stays well formed, so it has to be skipped for its
  // family and not refused as damage.
  unix_socket.family = AF_UNIX;
  SockDiagBuilder reply;
  reply.Socket(unix_socket);
  std::string unknown = SockDiagBuilder().Done().Bytes();
  uint16_t type = 0x7777;
  // nlmsg_type sits at offset 4, after the 32-bit length. With the type replaced, what was an end
  // message must no longer end the dump, and the socket after it must still be found.
  std::memcpy(&unknown[4], &type, sizeof type);
  reply.Raw(unknown).Socket(Entry(TCP_LISTEN, "127.0.0.1", 22, "0.0.0.0", 0, 8)).Done();

  std::vector<SocketEntry> entries;
  ASSERT_EQ(Parse(reply.Bytes(), &entries).status, SockDiagStatus::kComplete);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].localPort, 22);
}

TEST(SockDiagParser, ErrorMessageFailsTheDumpWithItsErrno) {
  std::vector<SocketEntry> entries;
  SockDiagBuilder refused;
  refused.Error(EPERM);
  platform::SockDiagResult result = Parse(refused.Bytes(), &entries);
  EXPECT_EQ(result.status, SockDiagStatus::kError);
  EXPECT_EQ(result.error, EPERM);

  // Part-way through: what came before is dropped too.
  SockDiagBuilder midway;
  // The Done after the error must not turn the dump back into a complete one.
  midway.Socket(Entry(TCP_LISTEN, "127.0.0.1", 22, "0.0.0.0", 0, 8)).Error(ENOMEM).Done();
  result = Parse(midway.Bytes(), &entries);
  EXPECT_EQ(result.status, SockDiagStatus::kError);
  EXPECT_EQ(result.error, ENOMEM);
  EXPECT_TRUE(entries.empty());
}

TEST(SockDiagParser, FailedDoneIsAnError) {
  SockDiagBuilder reply;
  // The end message carries a status of its own. A negative one means the dump failed, even though
  // a socket came before it and the reply is whole.
  reply.Socket(Entry(TCP_LISTEN, "127.0.0.1", 22, "0.0.0.0", 0, 8)).Done(-EINTR);
  std::vector<SocketEntry> entries;
  platform::SockDiagResult result = Parse(reply.Bytes(), &entries);
  EXPECT_EQ(result.status, SockDiagStatus::kError);
  EXPECT_EQ(result.error, EINTR);
  EXPECT_TRUE(entries.empty());
}

TEST(SockDiagParser, ErrorCodeWithoutAnErrnoIsAProtocolError) {
  // INT32_MIN has no positive counterpart, so it can't be turned into an errno.
  const int32_t noErrno = INT32_MIN;
  std::string refused = SockDiagBuilder().Error(EPERM).Bytes();
  // The error code is the first field after the netlink header, both in an error message and in an
  // end message, where Done writes it directly.
  std::memcpy(&refused[sizeof(nlmsghdr)], &noErrno, sizeof noErrno);
  const std::string failedDone = SockDiagBuilder().Done(noErrno).Bytes();
  for (const std::string& reply : {refused, failedDone}) {
    std::vector<SocketEntry> entries;
    platform::SockDiagResult result = Parse(reply, &entries);
    EXPECT_EQ(result.status, SockDiagStatus::kError);
    EXPECT_EQ(result.error, EPROTO);
  }
}

// The kernel sets NLM_F_DUMP_INTR when its tables changed during the dump. The three replies carry
// it on the first message, on a later one and on the end message, so the parser can't look at just
// one place.
TEST(SockDiagParser, InterruptedFlagOnAnyMessageMarksTheDumpTorn) {
  const SocketEntry socket = Entry(TCP_LISTEN, "127.0.0.1", 22, "0.0.0.0", 0, 8);
  std::vector<std::string> replies = {
      SockDiagBuilder().Socket(socket, NLM_F_DUMP_INTR).Socket(socket).Done().Bytes(),
      SockDiagBuilder().Socket(socket).Socket(socket, NLM_F_DUMP_INTR).Done().Bytes(),
      SockDiagBuilder().Socket(socket).Done(0, NLM_F_DUMP_INTR).Bytes(),
  };
  for (const std::string& reply : replies) {
    std::vector<SocketEntry> entries;
    EXPECT_EQ(Parse(reply, &entries).status, SockDiagStatus::kInterrupted);
    EXPECT_TRUE(entries.empty());
  }
}

TEST(SockDiagParser, EveryCutShortReplyIsTruncatedAndYieldsNothing) {
  SockDiagBuilder reply;
  reply.Socket(Entry(TCP_LISTEN, "127.0.0.1", 22, "0.0.0.0", 0, 8))
      .Socket(Entry(TCP_LISTEN, "::", 22, "::", 0, 9, true))
      .Done();
  const std::string& bytes = reply.Bytes();
  // The loop stops one byte short of the full reply. Cuts that fall exactly between two messages
  // count as well: what is left is well formed, but has no end message.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    // A copy of exactly `cut` bytes, so a sanitizer sees any overread.
    std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    std::vector<SocketEntry> entries;
    platform::SockDiagResult result = ParseSockDiagReply(part.data(), part.size(), &entries);
    EXPECT_EQ(result.status, SockDiagStatus::kTruncated) << "cut at " << cut;
    EXPECT_TRUE(entries.empty()) << "cut at " << cut;
  }
}

TEST(SockDiagParser, BrokenLengthsAreTruncation) {
  const std::string good = SockDiagBuilder().Socket(Entry(TCP_LISTEN, "127.0.0.1", 22, "0.0.0.0", 0, 8)).Done().Bytes();
  struct Case {
    const char* what;
    size_t offset;  // where a 32-bit length sits
    uint32_t length;
  };
  // The first attribute follows the 16-byte netlink header and the 72-byte socket body, so its
  // header starts at 88.
  const size_t attrs = sizeof(nlmsghdr) + NLMSG_ALIGN(72);
  const Case cases[] = {
      {"message length 0", 0, 0},
      {"message length below a header", 0, 15},
      {"message length past the end", 0, 1u << 30},
      {"body shorter than a socket", 0, sizeof(nlmsghdr) + 40},
      {"attribute past its message", attrs, 0xfff0},  // rta_len in the low half
      {"attribute shorter than its header", attrs, 2},
  };
  for (const Case& c : cases) {
    std::string bytes = good;
    // rta_len is only 16 bits wide and rta_type comes right after it. Copying all 32 bits would
    // overwrite the type too, and the case would no longer test the length alone.
    if (c.offset == attrs) {
      uint16_t rtaLen = static_cast<uint16_t>(c.length);
      std::memcpy(&bytes[c.offset], &rtaLen, sizeof rtaLen);
    } else {
      std::memcpy(&bytes[c.offset], &c.length, sizeof c.length);
    }
    std::vector<SocketEntry> entries;
    EXPECT_EQ(Parse(bytes, &entries).status, SockDiagStatus::kTruncated) << c.what;
    EXPECT_TRUE(entries.empty()) << c.what;
  }
}

TEST(SockDiagParser, NoDoneMeansTruncated) {
  std::vector<SocketEntry> entries;
  const std::string bytes = SockDiagBuilder().Socket(Entry(TCP_LISTEN, "127.0.0.1", 22, "0.0.0.0", 0, 8)).Bytes();
  EXPECT_EQ(Parse(bytes, &entries).status, SockDiagStatus::kTruncated);
  // A null pointer with length 0 is valid input and gives the same answer as any reply without an
  // end.
  EXPECT_EQ(ParseSockDiagReply(nullptr, 0, &entries).status, SockDiagStatus::kTruncated);
  EXPECT_TRUE(entries.empty());
}

// The caller's vector is appended to. A failed parse drops what it added itself and must not clear
// the vector, so the first entry outlives the error and the next dump lands behind it.
TEST(SockDiagParser, KeepsEntriesAlreadyInTheVector) {
  std::vector<SocketEntry> entries = {Entry(TCP_LISTEN, "127.0.0.1", 1, "0.0.0.0", 0, 1)};
  Parse(SockDiagBuilder().Error(EPERM).Bytes(), &entries);
  EXPECT_EQ(entries.size(), 1u);
  Parse(SockDiagBuilder().Socket(Entry(TCP_LISTEN, "127.0.0.1", 2, "0.0.0.0", 0, 2)).Done().Bytes(), &entries);
  EXPECT_EQ(entries.size(), 2u);
}

// The live reader hands the dump over datagram by datagram as it arrives.
TEST(SockDiagStream, DatagramsFedOneAtATimeGiveTheWholeDump) {
  std::vector<SocketEntry> sockets;
  std::vector<std::string> datagrams;
  for (uint16_t part = 0; part < 3; ++part) {
    SockDiagBuilder datagram;
    for (uint16_t i = 0; i < 4; ++i) {
      // Each socket gets its own port and inode, from 1000 and 100 up to 1023 and 123, so an entry
      // lost, repeated or out of order makes the final comparison fail.
      sockets.push_back(Entry(TCP_ESTABLISHED, "127.0.0.1", static_cast<uint16_t>(1000 + part * 10 + i), "127.0.0.2",
                              80, 100u + part * 10u + i));
      datagram.Socket(sockets.back());
    }
    datagrams.push_back(datagram.Bytes());
  }
  datagrams.push_back(SockDiagBuilder().Done().Bytes());
  // Anything after the end is not read.
  datagrams.push_back(SockDiagBuilder().Socket(Entry(TCP_LISTEN, "127.0.0.1", 9, "0.0.0.0", 0, 9)).Bytes());

  std::vector<SocketEntry> entries;
  platform::SockDiagStream stream([&entries](const SocketEntry& e) { entries.push_back(e); });
  for (size_t i = 0; i < datagrams.size(); ++i) {
    // The status is checked before each feed. Until the end message at index 3 has been fed, the
    // dump counts as truncated; from i = 4 on it is complete, and feeding the extra socket must
    // not change that.
    EXPECT_EQ(stream.Result().status, i < 4 ? SockDiagStatus::kTruncated : SockDiagStatus::kComplete) << i;
    stream.Feed(reinterpret_cast<const uint8_t*>(datagrams[i].data()), datagrams[i].size());
  }
  EXPECT_EQ(stream.Result().status, SockDiagStatus::kComplete);
  EXPECT_EQ(entries, sockets);
}

// Netlink never splits a message between datagrams: one that runs past its
// datagram's end is broken, even if the rest follows.
TEST(SockDiagStream, MessageCutAtTheDatagramsEndIsTruncation) {
  const std::string bytes = SockDiagBuilder()
                                .Socket(Entry(TCP_LISTEN, "127.0.0.1", 22, "0.0.0.0", 0, 8))
                                .Socket(Entry(TCP_LISTEN, "127.0.0.1", 23, "0.0.0.0", 0, 9))
                                .Done()
                                .Bytes();
  // The messages take 96, 96 and 20 bytes, so the cut at 106 falls 10 bytes into the header of the
  // second one. The second feed then starts in mid-message, and the end message it contains must
  // not make the dump complete.
  const size_t cut = bytes.size() / 2;
  platform::SockDiagStream stream([](const SocketEntry&) {});
  stream.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), cut);
  stream.Feed(reinterpret_cast<const uint8_t*>(bytes.data()) + cut, bytes.size() - cut);
  EXPECT_EQ(stream.Result().status, SockDiagStatus::kTruncated);
}

// Random damage to a good reply: the parser must stay in bounds and either
// read a whole dump or nothing.
TEST(SockDiagParser, SurvivesRandomDamage) {
  SockDiagBuilder reply;
  for (uint16_t port = 1; port <= 6; ++port) {
    reply.Socket(Entry(TCP_ESTABLISHED, port % 2 ? "127.0.0.1" : "::ffff:127.0.0.1", port,
                       port % 2 ? "127.0.0.2" : "::ffff:127.0.0.2", 80, port));
  }
  reply.Done();
  // The fixed seed gives the same damage on every run, so a failing round can be repeated.
  std::mt19937 random(12345);
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> bytes(reply.Bytes().begin(), reply.Bytes().end());
    const int flips = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < flips; ++i) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
    // The new length is anything from 0 to the full size, so some rounds keep the whole reply and
    // test the overwritten bytes alone.
    bytes.resize(random() % (bytes.size() + 1));
    std::vector<SocketEntry> entries;
    platform::SockDiagResult result = ParseSockDiagReply(bytes.data(), bytes.size(), &entries);
    if (result.status != SockDiagStatus::kComplete) {
      EXPECT_TRUE(entries.empty());
    }
    // A damaged reply may still be complete with fewer sockets, for instance when a changed family
    // makes one skipped, but six messages must not give more than six entries.
    EXPECT_LE(entries.size(), 6u);
  }
}

// A tcp_info of `size` bytes, as the kernel's ABI lays out the counters
// (bytes_acked at 120, bytes_received at 128, segs_out at 136, segs_in at
// 140); every other byte, and any part of a counter cut off, is filler.
std::string TcpInfo(size_t size) {
  // The buffer is at least 144 bytes long while the counters are copied in, so the copies stay in
  // bounds for short sizes; the cut to `size` comes last. With size 133, bytes_acked is whole and
  // 5 of the 8 bytes of bytes_received remain.
  std::string info(std::max<size_t>(size, 144), '\xA5');
  const uint64_t acked = 1000000, received = 12345;
  const uint32_t out = 700, in = 650;
  std::memcpy(&info[120], &acked, sizeof acked);
  std::memcpy(&info[128], &received, sizeof received);
  std::memcpy(&info[136], &out, sizeof out);
  std::memcpy(&info[140], &in, sizeof in);
  info.resize(size);
  return info;
}

// A counter is reported only if the attribute holds all of its bytes; otherwise it stays empty,
// which is not the same as zero. The odd lengths also test that rta_len is used and not the padded
// size: 143 bytes are followed by one zero of padding, which on a little-endian machine would
// complete segs_in to a believable 650.
TEST(SockDiagParser, ReadsTheTcpCountersTheKernelSent) {
  using Counters = platform::TcpCounters;
  const Counters all{1000000, 12345, 700, 650};
  struct Case {
    const char* what;
    std::string attributes;
    Counters counters;
  };
  const Case cases[] = {
      {"a current kernel's whole tcp_info", endpoint_test::Attribute(INET_DIAG_INFO, TcpInfo(248)), all},
      {"up to segs_in (Linux 4.2)", endpoint_test::Attribute(INET_DIAG_INFO, TcpInfo(144)), all},
      {"up to bytes_received (Linux 4.1)",
       endpoint_test::Attribute(INET_DIAG_INFO, TcpInfo(136)),
       {1000000, 12345, std::nullopt, std::nullopt}},
      {"an odd length that cuts bytes_received",
       endpoint_test::Attribute(INET_DIAG_INFO, TcpInfo(133)),
       {1000000, std::nullopt, std::nullopt, std::nullopt}},
      {"an odd length that cuts segs_in",
       endpoint_test::Attribute(INET_DIAG_INFO, TcpInfo(143)),
       {1000000, 12345, 700, std::nullopt}},
      {"before the counters (Linux 4.0)", endpoint_test::Attribute(INET_DIAG_INFO, TcpInfo(104)), {}},
      {"an empty attribute", endpoint_test::Attribute(INET_DIAG_INFO, ""), {}},
      {"three bytes", endpoint_test::Attribute(INET_DIAG_INFO, "abc"), {}},
      {"no attribute", "", {}},
      {"an attribute of another type", endpoint_test::Attribute(INET_DIAG_CONG, TcpInfo(248)), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SocketEntry socket = Entry(TCP_ESTABLISHED, "127.0.0.1", 80, "127.0.0.1", 40000, 9);
    std::vector<SocketEntry> entries;
    // A short, empty or absent tcp_info is no damage, so the dump must still be complete and keep
    // the socket.
    ASSERT_EQ(Parse(SockDiagBuilder().Socket(socket, 0, c.attributes).Done().Bytes(), &entries).status,
              SockDiagStatus::kComplete);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].counters, c.counters);
    // Any() has to be true as soon as one counter is present, as in the 133-byte case, where only
    // bytes_acked is.
    EXPECT_EQ(entries[0].counters.Any(), c.counters != Counters{});
    // Nothing else of the socket changes with the attribute.
    SocketEntry rest = entries[0];
    rest.counters = Counters{};
    EXPECT_EQ(rest, socket);
  }
}

// A tcp_info that says it runs past its message is damage: the dump is cut.
TEST(SockDiagParser, TcpInfoPastItsMessageCutsTheDump) {
  std::string attribute = endpoint_test::Attribute(INET_DIAG_INFO, TcpInfo(144));
  // The true length is 4 + 144 = 148, and this claims 8 bytes more. The attribute is the last in
  // its message, but the 20-byte end message follows in the buffer, so the length has to be
  // checked against the message's end, not the buffer's.
  const uint16_t tooLong = 4 + 144 + 8;
  std::memcpy(&attribute[0], &tooLong, sizeof tooLong);
  std::vector<SocketEntry> entries;
  const SocketEntry socket = Entry(TCP_ESTABLISHED, "127.0.0.1", 80, "127.0.0.1", 40000, 9);
  EXPECT_EQ(Parse(SockDiagBuilder().Socket(socket, 0, attribute).Done().Bytes(), &entries).status,
            SockDiagStatus::kTruncated);
  EXPECT_TRUE(entries.empty());
}

}  // namespace
