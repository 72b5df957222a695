// What the window and the owner helper (portlens-owners) say to each other
// over a stream socket. Both sides come from one build, so numbers are in the
// machine's own byte order. Every part has a hard bound, and a reader checks
// a header before it sizes anything from it.
//
// Request, window to helper:
//   u32 magic "PLOQ" | u8 protocol (0 TCP, 1 UDP) | u8 u8 u8 zero | u32 count
//   count x u64 socket inode                          (count <= kMaxInodes)
// Reply, helper to window:
//   u32 magic "PLOA" | u8 status (0 ok, 1 bad request) | u8 u8 u8 zero | u32 count
//   count x u32 owner pid, in the order asked; 0 for no readable holder and
//     for anything but a socket of the request's protocol that the kernel
//     lists in the helper's network namespace
//   u32 names
//   names x (u32 pid | u16 length | length bytes)     (length <= kMaxName)
// A bad request gets a reply with status 1 and count 0 and nothing after it,
// and the helper then ends: after a broken header the stream can't be
// trusted to be in step. A request must arrive whole within
// kRequestTimeoutMs of its first byte; one that doesn't ends the helper as
// the end of its input there would (a header cut short is a bad request).
// Names come only for owners in the reply, each once; an owner without a
// name had ended by the time it would have been named.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {
namespace ownerwire {

constexpr uint32_t kRequestMagic = 0x514F4C50;  // "PLOQ" in memory order
constexpr uint32_t kReplyMagic = 0x414F4C50;    // "PLOA"
constexpr size_t kHeaderSize = 12;
// A machine with more sockets is asked in parts.
constexpr uint32_t kMaxInodes = 1u << 20;
// MAX_PATH less the terminator: as much as a process entry can show.
constexpr size_t kMaxName = 259;
// Far more than the largest request takes over a socket pair; the window
// gives a whole exchange less.
constexpr int kRequestTimeoutMs = 5000;

enum class Protocol : uint8_t { kTcp = 0, kUdp = 1 };
enum class Status : uint8_t { kOk = 0, kBadRequest = 1 };

struct RequestHeader {
  Protocol protocol = Protocol::kTcp;
  uint32_t count = 0;
};

// Checks a request header of kHeaderSize bytes; false for anything that is
// not one (wrong magic, protocol, padding, or a count above kMaxInodes).
bool ParseRequestHeader(const uint8_t* data, size_t size, RequestHeader* header);
// A whole request in one buffer. Trailing bytes are not part of it and make
// it bad too, so a buffer is one request or none.
bool ParseRequest(const uint8_t* data, size_t size, RequestHeader* header, std::vector<uint64_t>* inodes);
std::string EncodeRequest(Protocol protocol, const std::vector<uint64_t>& inodes);

struct OwnerName {
  uint32_t pid = 0;
  std::string name;
};
struct Reply {
  Status status = Status::kOk;
  std::vector<uint32_t> owners;
  std::vector<OwnerName> names;
};

// Names longer than kMaxName are cut on a UTF-8 boundary.
std::string EncodeReply(const Reply& reply);
std::string EncodeBadRequest();

// Reads a reply as it arrives: feed it bytes until it is complete or
// broken. A reply must answer exactly `expected` inodes, and every name must
// belong to one of its owners, once.
class ReplyReader {
 public:
  enum class State { kNeedMore, kDone, kBroken };
  explicit ReplyReader(uint32_t expected) : m_expected(expected) {}

  State Feed(const uint8_t* data, size_t size);
  State Current() const { return m_state; }
  // After kDone.
  const Reply& Result() const { return m_reply; }

 private:
  State Parse();

  uint32_t m_expected;
  std::string m_buffer;
  size_t m_used = 0;
  int m_stage = 0;  // header, owners, name count, names
  uint32_t m_nameCount = 0;
  State m_state = State::kNeedMore;
  Reply m_reply;
};

}  // namespace ownerwire
}  // namespace platform
