/*
 * Checks the byte format of requests and replies in memory, without starting a helper. The refusal
 * tests encode a good message, change single fields at fixed offsets and expect the result to be
 * turned down. A request is parsed whole, or its header alone first; a reply goes to a
 * ReplyReader, which is told how many owners to expect, can be fed piece by piece, and moves from
 * kNeedMore to kDone or kBroken.
 */
#include "platform/linux/owner_wire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

namespace wire = platform::ownerwire;
using State = wire::ReplyReader::State;

const uint8_t* Bytes(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

std::string WithCount(std::string request, uint32_t count) {
  std::memcpy(&request[8], &count, sizeof count);
  return request;
}

TEST(OwnerWire, RequestRoundTrip) {
  // 0 and the largest 64-bit number are the ends of the range, so an inode cut to 32 bits on the
  // way would show.
  const std::vector<uint64_t> inodes = {12345, 0, 18446744073709551615ull};
  const std::string request = wire::EncodeRequest(wire::Protocol::kUdp, inodes);
  ASSERT_EQ(request.size(), wire::kHeaderSize + 3 * 8);
  wire::RequestHeader header;
  std::vector<uint64_t> parsed;
  ASSERT_TRUE(wire::ParseRequest(Bytes(request), request.size(), &header, &parsed));
  EXPECT_EQ(header.protocol, wire::Protocol::kUdp);
  EXPECT_EQ(parsed, inodes);
}

TEST(OwnerWire, MalformedRequestsAreRefused) {
  const std::string good = wire::EncodeRequest(wire::Protocol::kTcp, {1, 2});
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string badMagic = good, badProtocol = good, padding = good;
  badMagic[0] = 'X';
  badProtocol[4] = 2;
  padding[6] = 1;
  const Case cases[] = {
      {"empty", ""},
      {"short header", good.substr(0, wire::kHeaderSize - 1)},
      {"truncated body", good.substr(0, good.size() - 1)},
      {"trailing byte", good + "x"},
      {"wrong magic", badMagic},
      {"unknown protocol", badProtocol},
      {"padding not zero", padding},
      {"count above the cap", WithCount(good, wire::kMaxInodes + 1)},
      {"count of all ones", WithCount(good, 0xFFFFFFFFu)},
      {"garbage", std::string("GET / HTTP/1.1\r\n\r\n")},
  };
  for (const Case& c : cases) {
    wire::RequestHeader header;
    // The 99 must still be there afterwards: a refused request may not leave half-parsed inodes
    // with the caller.
    std::vector<uint64_t> inodes = {99};
    EXPECT_FALSE(wire::ParseRequest(Bytes(c.bytes), c.bytes.size(), &header, &inodes)) << c.what;
    EXPECT_EQ(inodes, std::vector<uint64_t>{99}) << c.what;
  }
  // The cap itself is a good header; the helper then reads its body.
  const std::string atCap = WithCount(good, wire::kMaxInodes);
  wire::RequestHeader header;
  // Only two inodes follow this header, so the header check must not compare the count with the
  // bytes at hand.
  ASSERT_TRUE(wire::ParseRequestHeader(Bytes(atCap), atCap.size(), &header));
  EXPECT_EQ(header.count, wire::kMaxInodes);
}

wire::Reply SampleReply() {
  wire::Reply reply;
  // Process 812 owns two of the sockets but is named once, and the 0 of a socket without an owner
  // gets no name.
  reply.owners = {812, 0, 812, 1};
  reply.names = {{812, "sshd"}, {1, "systemd"}};
  return reply;
}

TEST(OwnerWire, ReplyReadByteByByte) {
  const std::string bytes = wire::EncodeReply(SampleReply());
  wire::ReplyReader reader(4);
  // Stops one byte short of the end, as each shorter prefix must leave the reader waiting and only
  // the last byte may complete it.
  for (size_t i = 0; i + 1 < bytes.size(); ++i) ASSERT_EQ(reader.Feed(Bytes(bytes) + i, 1), State::kNeedMore) << i;
  ASSERT_EQ(reader.Feed(Bytes(bytes) + bytes.size() - 1, 1), State::kDone);
  EXPECT_EQ(reader.Result().owners, SampleReply().owners);
  ASSERT_EQ(reader.Result().names.size(), 2u);
  EXPECT_EQ(reader.Result().names[1].name, "systemd");
}

TEST(OwnerWire, BrokenRepliesAreRefused) {
  const std::string good = wire::EncodeReply(SampleReply());
  wire::Reply stranger = SampleReply();
  stranger.names.push_back({77, "not an owner"});
  wire::Reply twice = SampleReply();
  twice.names.push_back({812, "again"});
  wire::Reply zero = SampleReply();
  zero.names.push_back({0, "nobody"});
  std::string longName = good;
  // After the header come 4 owners of 4 bytes, the 4-byte number of names and the first name's
  // 4-byte pid, so its 2-byte length lies 24 bytes past the header.
  const size_t lengthAt = wire::kHeaderSize + 4 * 4 + 4 + 4;
  const uint16_t tooLong = wire::kMaxName + 1;
  std::memcpy(&longName[lengthAt], &tooLong, sizeof tooLong);
  struct Case {
    const char* what;
    std::string bytes;
    uint32_t expected;
  };
  // The good reply carries 4 owners, so expecting 3 is enough to break it; the other cases expect
  // 4 and fail on their content.
  const Case cases[] = {
      {"answers another count", good, 3},
      {"bytes after the reply", good + "x", 4},
      {"a name for a pid that owns nothing asked", wire::EncodeReply(stranger), 4},
      {"two names for one owner", wire::EncodeReply(twice), 4},
      {"a name for pid 0", wire::EncodeReply(zero), 4},
      {"a name longer than the cap", longName, 4},
      {"wrong magic", "PLOQ" + good.substr(4), 4},
      {"unknown status", good.substr(0, 4) + '\x07' + good.substr(5), 4},
  };
  for (const Case& c : cases) {
    wire::ReplyReader reader(c.expected);
    EXPECT_EQ(reader.Feed(Bytes(c.bytes), c.bytes.size()), State::kBroken) << c.what;
  }
}

TEST(OwnerWire, BadRequestReplyIsComplete) {
  const std::string bytes = wire::EncodeBadRequest();
  // Five owners are expected, yet a bad-request reply is complete with none: the count has to
  // match only when the request was answered.
  wire::ReplyReader reader(5);
  ASSERT_EQ(reader.Feed(Bytes(bytes), bytes.size()), State::kDone);
  EXPECT_EQ(reader.Result().status, wire::Status::kBadRequest);
  EXPECT_TRUE(reader.Result().owners.empty());
}

TEST(OwnerWire, LongNamesAreCutOnACharacter) {
  wire::Reply reply;
  reply.owners = {5};
  // The two-byte character starts on the last byte the cap allows. Cutting at the cap would keep
  // its first byte alone, which isn't valid UTF-8, so the name must end one byte earlier, after
  // the last 'a'.
  std::string name(wire::kMaxName - 1, 'a');
  name += "\xC3\xA9tail";  // é straddles the cap
  reply.names = {{5, name}};
  const std::string bytes = wire::EncodeReply(reply);
  wire::ReplyReader reader(1);
  ASSERT_EQ(reader.Feed(Bytes(bytes), bytes.size()), State::kDone);
  EXPECT_EQ(reader.Result().names[0].name, std::string(wire::kMaxName - 1, 'a'));
}

}  // namespace
