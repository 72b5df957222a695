/*
 * Decides whether a string may be opened as a web address: the scheme is matched first, then the
 * start of the host, then each character from the beginning.
 */
#include "platform/win32/shell_address.h"

#include <cstring>
#include <initializer_list>

namespace platform::win32 {
namespace {

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool IsAddressCharacter(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the terminating zero of its list, so '\0' has to be ruled out first.
  return c != '\0' && std::strchr("-._~:/?#[]@!$&'()*+,;=", c) != nullptr;
}

// The length of the scheme and "://" when the address starts with http:// or
// https:// in any case, else 0.
size_t SchemeLength(const char* address) {
  for (const char* scheme : {"https://", "http://"}) {
    const size_t length = std::strlen(scheme);
    size_t i = 0;
    while (i < length && address[i] != '\0' &&
           (address[i] == scheme[i] || (address[i] >= 'A' && address[i] <= 'Z' && address[i] + 32 == scheme[i]))) {
      ++i;
    }
    if (i == length) return length;
  }
  return 0;
}

}  // namespace

bool IsOpenableAddress(const char* address) {
  if (address == nullptr) return false;
  const size_t scheme = SchemeLength(address);
  if (scheme == 0) return false;
  const char* host = address + scheme;
  if (*host == '\0' || std::strchr("/?#", *host) != nullptr) return false;
  for (const char* p = address; *p != '\0'; ++p) {
    if (*p == '%') {
      // The checks stop at the first failure, so a "%" at the end never leads to a read past the
      // terminator.
      if (!IsHex(p[1]) || !IsHex(p[2])) return false;
      p += 2;
      continue;
    }
    if (!IsAddressCharacter(*p)) return false;
  }
  return true;
}

}  // namespace platform::win32
