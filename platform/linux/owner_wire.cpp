/*
 * Turns requests and replies into bytes and back. The encoders build a whole message in a string;
 * the request parsers accept a buffer only if header and length agree. ReplyReader collects a
 * reply that arrives in pieces: Feed appends the bytes and Parse continues from the stage and
 * offset it had reached, so a reply may be split anywhere. A broken state is final, and each reply
 * needs a new reader.
 */
#include "platform/linux/owner_wire.h"

#include <cstring>
#include <unordered_set>

#include "platform/linux/process_files.h"

namespace platform {
namespace ownerwire {
namespace {

// Copies the bytes out because a field may start at any address: after a name of odd length the
// next pid isn't aligned.
template <typename T>
T Load(const uint8_t* data) {
  T value;
  std::memcpy(&value, data, sizeof value);
  return value;
}

template <typename T>
void Append(std::string* out, T value) {
  out->append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Writes 4 + 4 + 4 bytes, which must stay equal to kHeaderSize; the last three of the middle four
// are the padding that PaddingClear checks.
void AppendHeader(std::string* out, uint32_t magic, uint8_t kind, uint32_t count) {
  Append(out, magic);
  const uint8_t fields[4] = {kind, 0, 0, 0};
  out->append(reinterpret_cast<const char*>(fields), sizeof fields);
  Append(out, count);
}

bool PaddingClear(const uint8_t* data) { return data[5] == 0 && data[6] == 0 && data[7] == 0; }

}  // namespace

// Writes to *header only when every check has passed. The size is tested first, since the other
// tests read up to byte 11.
bool ParseRequestHeader(const uint8_t* data, size_t size, RequestHeader* header) {
  if (size < kHeaderSize || Load<uint32_t>(data) != kRequestMagic || !PaddingClear(data)) return false;
  const uint8_t protocol = data[4];
  const uint32_t count = Load<uint32_t>(data + 8);
  if (protocol > static_cast<uint8_t>(Protocol::kUdp) || count > kMaxInodes) return false;
  header->protocol = static_cast<Protocol>(protocol);
  header->count = count;
  return true;
}

bool ParseRequest(const uint8_t* data, size_t size, RequestHeader* header, std::vector<uint64_t>* inodes) {
  RequestHeader parsed;
  if (!ParseRequestHeader(data, size, &parsed)) return false;
  // The header check has made sure that size is at least kHeaderSize, so the subtraction can't
  // wrap. Three inodes need exactly 12 + 24 = 36 bytes.
  if (size - kHeaderSize != static_cast<size_t>(parsed.count) * sizeof(uint64_t)) return false;
  inodes->resize(parsed.count);
  if (parsed.count != 0) std::memcpy(inodes->data(), data + kHeaderSize, size - kHeaderSize);
  *header = parsed;
  return true;
}

// The count isn't checked here: the caller keeps it within kMaxInodes, or ParseRequestHeader
// refuses the request.
std::string EncodeRequest(Protocol protocol, const std::vector<uint64_t>& inodes) {
  std::string out;
  out.reserve(kHeaderSize + inodes.size() * sizeof(uint64_t));
  AppendHeader(&out, kRequestMagic, static_cast<uint8_t>(protocol), static_cast<uint32_t>(inodes.size()));
  out.append(reinterpret_cast<const char*>(inodes.data()), inodes.size() * sizeof(uint64_t));
  return out;
}

std::string EncodeReply(const Reply& reply) {
  std::string out;
  AppendHeader(&out, kReplyMagic, static_cast<uint8_t>(reply.status), static_cast<uint32_t>(reply.owners.size()));
  out.append(reinterpret_cast<const char*>(reply.owners.data()), reply.owners.size() * sizeof(uint32_t));
  Append(&out, static_cast<uint32_t>(reply.names.size()));
  for (const OwnerName& owner : reply.names) {
    // Cut before its length is written, so the length matches the bytes that follow and fits in 16
    // bits.
    const std::string name = CutOnUtf8Boundary(owner.name, kMaxName);
    Append(&out, owner.pid);
    Append(&out, static_cast<uint16_t>(name.size()));
    out += name;
  }
  return out;
}

std::string EncodeBadRequest() {
  std::string out;
  AppendHeader(&out, kReplyMagic, static_cast<uint8_t>(Status::kBadRequest), 0);
  return out;
}

ReplyReader::State ReplyReader::Feed(const uint8_t* data, size_t size) {
  if (m_state != State::kNeedMore) {
    // Anything after a complete reply was not asked for.
    if (size != 0) m_state = State::kBroken;
    return m_state;
  }
  m_buffer.append(reinterpret_cast<const char*>(data), size);
  m_state = Parse();
  // Bytes beyond the end of a complete reply break it even when they came in the same piece.
  if (m_state == State::kDone && m_used != m_buffer.size()) m_state = State::kBroken;
  return m_state;
}

// Each stage moves m_used only past a part that is there in full, and otherwise asks for more with
// nothing consumed. For two sockets of one process named "sh" the reply takes 12 + 8 + 4 + 6 + 2 =
// 32 bytes.
ReplyReader::State ReplyReader::Parse() {
  const auto* bytes = reinterpret_cast<const uint8_t*>(m_buffer.data());
  auto have = [&](size_t n) { return m_buffer.size() - m_used >= n; };
  if (m_stage == 0) {
    if (!have(kHeaderSize)) return State::kNeedMore;
    const uint8_t* header = bytes + m_used;
    if (Load<uint32_t>(header) != kReplyMagic || !PaddingClear(header)) return State::kBroken;
    const uint32_t count = Load<uint32_t>(header + 8);
    m_used += kHeaderSize;
    if (header[4] == static_cast<uint8_t>(Status::kBadRequest) && count == 0) {
      m_reply.status = Status::kBadRequest;
      return State::kDone;
    }
    // The count must equal the number asked, so the sizes below come from this side's own request
    // and not from the reply.
    if (header[4] != static_cast<uint8_t>(Status::kOk) || count != m_expected) return State::kBroken;
    m_stage = 1;
  }
  if (m_stage == 1) {
    if (!have(static_cast<size_t>(m_expected) * sizeof(uint32_t))) return State::kNeedMore;
    m_reply.owners.resize(m_expected);
    if (m_expected != 0) std::memcpy(m_reply.owners.data(), bytes + m_used, m_expected * sizeof(uint32_t));
    m_used += m_expected * sizeof(uint32_t);
    m_stage = 2;
  }
  if (m_stage == 2) {
    if (!have(sizeof(uint32_t))) return State::kNeedMore;
    m_nameCount = Load<uint32_t>(bytes + m_used);
    m_used += sizeof(uint32_t);
    // Each name needs an owner of its own, so there can't be more names than owners.
    if (m_nameCount > m_expected) return State::kBroken;
    m_stage = 3;
  }
  while (m_reply.names.size() < m_nameCount) {
    // 6 is the pid (4 bytes) and the length (2). If the name itself hasn't arrived yet, both are
    // read again next time.
    if (!have(6)) return State::kNeedMore;
    const uint32_t pid = Load<uint32_t>(bytes + m_used);
    const uint16_t length = Load<uint16_t>(bytes + m_used + 4);
    if (length > kMaxName) return State::kBroken;
    if (!have(6 + size_t{length})) return State::kNeedMore;
    m_reply.names.push_back(OwnerName{pid, m_buffer.substr(m_used + 6, length)});
    m_used += 6 + size_t{length};
  }
  // Every name belongs to an owner of this reply, and to one name only.
  std::unordered_set<uint32_t> owners(m_reply.owners.begin(), m_reply.owners.end());
  // 0 stands for no owner, so a name for pid 0 is refused as well.
  owners.erase(0);
  for (const OwnerName& named : m_reply.names) {
    // Erasing makes a second name for the same pid fail here, as a name for a stranger does.
    if (owners.erase(named.pid) == 0) return State::kBroken;
  }
  return State::kDone;
}

}  // namespace ownerwire
}  // namespace platform
