// What the shell front lets through to the system's ShellExecuteA: the same
// rules the program follows on every platform.
#pragma once

namespace platform::win32 {

// True for an absolute http:// or https:// address (scheme in any case) with
// a host, made only of the characters an address may hold (letters, digits,
// -._~:/?#[]@!$&'()*+,;= and % followed by two hex digits): no blank, no
// control character, no quote, no backslash, nothing outside ASCII.
bool IsOpenableAddress(const char* address);

}  // namespace platform::win32
