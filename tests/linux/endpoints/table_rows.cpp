/*
 * Turns raw table blocks into text rows and filters those rows by endpoint. TcpRows and UdpRows
 * walk a leading count and fixed-size entries using plain byte offsets rather than the struct
 * members, so a wrong layout shows up in the text. WithLocal and WithoutPid work on the finished
 * strings and depend on their exact spacing.
 */
#include "table_rows.h"

#include <cstdint>
#include <cstring>
#include <sstream>

namespace endpoint_test {
namespace {

uint32_t Dword(const uint8_t* at) {
  // Copying the bytes avoids an unaligned or wrongly typed read; the value is in host byte order.
  uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

std::string Address(const uint8_t* at) {
  return std::to_string(at[0]) + "." + std::to_string(at[1]) + "." + std::to_string(at[2]) + "." +
         std::to_string(at[3]);
}

// The port in the two lowest bytes, high byte first; the other two must be 0.
std::string Port(const uint8_t* at) {
  // Bytes 31 and 144 give 31 * 256 + 144 = 8080.
  std::string text = std::to_string(at[0] * 256 + at[1]);
  if (at[2] != 0 || at[3] != 0) text += "(junk)";
  return text;
}

}  // namespace

std::vector<std::string> TcpRows(const MIB_TCPEXTABLE* table) {
  std::vector<std::string> rows;
  const auto* bytes = reinterpret_cast<const uint8_t*>(table);
  const uint32_t count = Dword(bytes);
  for (uint32_t i = 0; i < count; ++i) {
    // Entries of 24 bytes follow the 4-byte count, so entry 1 starts at byte 28. The block must
    // really hold as many entries as it counts.
    const uint8_t* entry = bytes + 4 + 24 * size_t{i};
    rows.push_back(std::to_string(Dword(entry)) + " " + Address(entry + 4) + ":" + Port(entry + 8) + " " +
                   Address(entry + 12) + ":" + Port(entry + 16) + " pid " + std::to_string(Dword(entry + 20)));
  }
  return rows;
}

std::vector<std::string> UdpRows(const MIB_UDPEXTABLE* table) {
  std::vector<std::string> rows;
  const auto* bytes = reinterpret_cast<const uint8_t*>(table);
  const uint32_t count = Dword(bytes);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* entry = bytes + 4 + 12 * size_t{i};
    rows.push_back(Address(entry) + ":" + Port(entry + 4) + " pid " + std::to_string(Dword(entry + 8)));
  }
  return rows;
}

std::vector<std::string> WithLocal(const std::vector<std::string>& rows, const std::set<std::string>& locals) {
  std::vector<std::string> out;
  for (const std::string& row : rows) {
    std::istringstream words(row);
    std::string first, second, third;
    words >> first >> second >> third;
    // A TCP row starts with its state number, a UDP row with an endpoint, so a colon in the first
    // word tells them apart.
    const bool tcp = first.find(':') == std::string::npos;
    const bool mine = tcp ? locals.count(second) != 0 && (third == "0.0.0.0:0" || locals.count(third) != 0)
                          : locals.count(first) != 0;
    if (mine) out.push_back(row);
  }
  return out;
}

std::string WithoutPid(const std::string& row) {
  const size_t at = row.rfind(" pid ");
  return at == std::string::npos ? row : row.substr(0, at);
}

}  // namespace endpoint_test
