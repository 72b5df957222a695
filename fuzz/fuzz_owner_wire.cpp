// Arbitrary bytes as a request to the owner helper (ParseRequestHeader,
// ParseRequest) and as the helper's reply (ReplyReader, fed in two pieces at
// a point taken from the input, expecting the count the input's own header
// names).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/linux/owner_wire.h"

namespace {

namespace wire = platform::ownerwire;

void CheckRequest(const uint8_t* data, size_t size) {
  wire::RequestHeader header;
  const bool headerOk = wire::ParseRequestHeader(data, size, &header);
  if (headerOk) FUZZ_CHECK(header.count <= wire::kMaxInodes);
  wire::RequestHeader parsed;
  std::vector<uint64_t> inodes = {7};
  if (!wire::ParseRequest(data, size, &parsed, &inodes)) return;
  // A whole request has a good header, is exactly as long as its count says,
  // and is what encoding its contents gives back.
  FUZZ_CHECK(headerOk && parsed.count == header.count && parsed.protocol == header.protocol);
  FUZZ_CHECK(inodes.size() == parsed.count && size == wire::kHeaderSize + 8 * size_t{parsed.count});
  FUZZ_CHECK(wire::EncodeRequest(parsed.protocol, inodes) == std::string(reinterpret_cast<const char*>(data), size));
}

void CheckReply(const uint8_t* data, size_t size) {
  uint32_t expected = 0;
  if (size >= wire::kHeaderSize) std::memcpy(&expected, data + 8, sizeof expected);
  // Bound what a count may ask the reader to wait for, as a helper's reply
  // can't be longer than its input here.
  if (expected > size) expected = static_cast<uint32_t>(size);
  const size_t split = size == 0 ? 0 : data[0] % (size + 1);
  wire::ReplyReader reader(expected);
  reader.Feed(data, split);
  const wire::ReplyReader::State state = reader.Feed(data + split, size - split);
  FUZZ_CHECK(state == reader.Current());
  if (state != wire::ReplyReader::State::kDone) return;
  const wire::Reply& reply = reader.Result();
  if (reply.status == wire::Status::kBadRequest) {
    FUZZ_CHECK(reply.owners.empty() && reply.names.empty() && size == wire::kHeaderSize);
    FUZZ_CHECK(wire::EncodeBadRequest() == std::string(reinterpret_cast<const char*>(data), size));
    return;
  }
  FUZZ_CHECK(reply.owners.size() == expected && reply.names.size() <= expected);
  std::unordered_set<uint32_t> owners(reply.owners.begin(), reply.owners.end());
  std::unordered_set<uint32_t> named;
  for (const wire::OwnerName& owner : reply.names) {
    FUZZ_CHECK(owner.pid != 0 && owners.count(owner.pid) == 1 && named.insert(owner.pid).second);
    FUZZ_CHECK(owner.name.size() <= wire::kMaxName);
  }
  // Nothing but the reply itself was taken, so it encodes back to the input.
  FUZZ_CHECK(wire::EncodeReply(reply) == std::string(reinterpret_cast<const char*>(data), size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckRequest(data, size);
  CheckReply(data, size);
  return 0;
}
