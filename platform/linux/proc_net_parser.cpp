/*
 * Turns the kernel's socket tables into entries and its socket statistics into one upper count.
 * ParseProcNetTable walks the text line by line; each line is split at blanks, then checked field
 * by field, and the first failed check drops it, which also disposes of the table's header line.
 * ParseSocketCountBound splits its text the same way but finds numbers by the label before them.
 * The fields are views into the caller's text, so they are used up before either function returns.
 */
#include "platform/linux/proc_net_parser.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/linux/decimal_text.h"

namespace platform {
namespace {

bool HexDigit(char ch, uint32_t* value) {
  if (ch >= '0' && ch <= '9') {
    *value = static_cast<uint32_t>(ch - '0');
  } else if (ch >= 'A' && ch <= 'F') {
    *value = static_cast<uint32_t>(ch - 'A' + 10);
  } else if (ch >= 'a' && ch <= 'f') {
    *value = static_cast<uint32_t>(ch - 'a' + 10);
  } else {
    return false;
  }
  return true;
}

// Exactly `digits` hex digits (1 to 8).
bool ParseHex(std::string_view text, size_t digits, uint32_t* value) {
  // The exact length also protects the shifts below: eight digits fill the 32 bits, and a ninth
  // would push the first one out.
  if (text.size() != digits) return false;
  uint32_t result = 0;
  for (char ch : text) {
    uint32_t digit;
    if (!HexDigit(ch, &digit)) return false;
    result = (result << 4) | digit;
  }
  *value = result;
  return true;
}

// "0100007F:0050": the kernel prints each 32-bit word of the address as it
// sits in memory, so copying the parsed words back gives network order.
bool ParseEndpoint(std::string_view text, int family, std::array<uint8_t, 16>* addr, uint16_t* port) {
  const size_t words = family == AF_INET ? 1 : 4;
  const size_t colon = text.find(':');
  // Without a colon, find gives npos, which matches neither width, so a missing colon fails here
  // too. IPv4 takes 8 + 1 + 4 = 13 characters, IPv6 32 + 1 + 4 = 37.
  if (colon != words * 8 || text.size() != colon + 5) return false;
  // An IPv4 address sets just the first four bytes, so the other twelve are cleared.
  addr->fill(0);
  for (size_t i = 0; i < words; ++i) {
    uint32_t word;
    if (!ParseHex(text.substr(i * 8, 8), 8, &word)) return false;
    // On a little-endian machine 0100007F is stored as the bytes 7F 00 00 01, which is 127.0.0.1.
    // The port is a plain number: 0050 gives 80.
    std::memcpy(addr->data() + i * 4, &word, 4);
  }
  uint32_t value;
  if (!ParseHex(text.substr(colon + 1), 4, &value)) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    size_t end = pos;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    if (end > pos) fields.push_back(line.substr(pos, end - pos));
    pos = end;
  }
  return fields;
}

bool ParseLine(std::string_view line, int family, SocketEntry* entry) {
  // sl local rem st tx:rx tr:when retrnsmt uid timeout inode ...
  std::vector<std::string_view> f = Fields(line);
  if (f.size() < 10) return false;
  std::string_view slot = f[0];
  uint64_t ignored;
  if (slot.size() < 2 || slot.back() != ':' || !ParseDecimal64(slot.substr(0, slot.size() - 1), &ignored)) {
    return false;
  }
  entry->family = family;
  if (!ParseEndpoint(f[1], family, &entry->localAddr, &entry->localPort)) return false;
  if (!ParseEndpoint(f[2], family, &entry->remoteAddr, &entry->remotePort)) return false;
  uint32_t state;
  if (!ParseHex(f[3], 2, &state) || state == 0) return false;
  entry->state = static_cast<uint8_t>(state);
  // The owner is extra: a line with an odd one still lists its socket.
  uint64_t uid;
  if (ParseDecimal64(f[7], &uid) && uid <= UINT32_MAX) entry->uid = static_cast<uint32_t>(uid);
  return ParseDecimal64(f[9], &entry->inode);
}

// The number after `name` among a line's fields, if there is one.
bool NumberAfter(const std::vector<std::string_view>& fields, std::string_view name, uint64_t* value) {
  // Written as i + 1 < size() because size() - 1 would wrap round on an empty list. A name in last
  // place has no number after it and isn't found.
  for (size_t i = 0; i + 1 < fields.size(); ++i) {
    if (fields[i] == name) return ParseDecimal64(fields[i + 1], value);
  }
  return false;
}

}  // namespace

size_t ParseSocketCountBound(const std::string& text) {
  uint64_t used = 0;
  uint64_t timeWait = 0;
  std::string_view rest(text);
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    const std::vector<std::string_view> fields = Fields(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (fields.empty()) continue;
    uint64_t value = 0;
    if (fields[0] == "sockets:" && NumberAfter(fields, "used", &value)) used = value;
    if (fields[0] == "TCP:" && NumberAfter(fields, "tw", &value)) timeWait = value;
  }
  // Past what memory could hold, it is no count.
  constexpr uint64_t kMost = uint64_t{1} << 26;
  // Each term is capped before the addition, so two huge values can't wrap round 64 bits. "used
  // 290" with "tw 3" gives 293; a sum above the cap gives 67108864.
  return static_cast<size_t>(std::min(std::min(used, kMost) + std::min(timeWait, kMost), kMost));
}

void ParseProcNetTable(const std::string& text, int family, std::vector<SocketEntry>* entries) {
  if (family != AF_INET && family != AF_INET6) return;
  std::string_view rest(text);
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // A fresh entry per line keeps what a rejected line had already filled in out of the next one.
    SocketEntry entry;
    if (ParseLine(line, family, &entry)) entries->push_back(entry);
  }
}

}  // namespace platform
