#include "platform/winsock/winsock.h"

char* inet_ntoa(in_addr address) {
  static thread_local char text[sizeof "255.255.255.255"];
  // s_addr is in network order: its first byte in memory is the first part.
  const auto* parts = reinterpret_cast<const unsigned char*>(&address.s_addr);
  char* out = text;
  for (int i = 0; i < 4; ++i) {
    unsigned value = parts[i];
    if (value >= 100) *out++ = static_cast<char>('0' + value / 100);
    if (value >= 10) *out++ = static_cast<char>('0' + value / 10 % 10);
    *out++ = static_cast<char>('0' + value % 10);
    *out++ = i < 3 ? '.' : '\0';
  }
  return text;
}
