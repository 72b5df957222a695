// The ss command as an independent witness of the kernel's IPv4 tables. Run
// directly with posix_spawn, no shell.
#pragma once

#include <string>
#include <vector>

namespace endpoint_test {

// False when /usr/bin/ss can't be run or fails.
bool RunSs(const std::vector<std::string>& args, std::string* output);

// `ss -tan4` output as TCP rows without pids: "<state> <local> <remote>",
// state as the table numbers it.
std::vector<std::string> SsTcpRows(const std::string& output);
// `ss -uan4` output as UDP rows without pids: "<local>".
std::vector<std::string> SsUdpRows(const std::string& output);

}  // namespace endpoint_test
