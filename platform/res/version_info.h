#pragma once
// Reader of the version record (VS_VERSIONINFO, type 16): the fixed part
// (VS_FIXEDFILEINFO), the StringFileInfo tables and the VarFileInfo
// translation list.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::res {

struct FixedFileInfo {
  uint32_t signature = 0;  // 0xFEEF04BD
  uint32_t structVersion = 0;
  uint32_t fileVersionMS = 0;
  uint32_t fileVersionLS = 0;
  uint32_t productVersionMS = 0;
  uint32_t productVersionLS = 0;
  uint32_t fileFlagsMask = 0;
  uint32_t fileFlags = 0;
  uint32_t fileOS = 0;
  uint32_t fileType = 0;
  uint32_t fileSubtype = 0;
  uint32_t fileDateMS = 0;
  uint32_t fileDateLS = 0;
};

constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;

struct VersionInfo {
  std::string key;  // "VS_VERSION_INFO"
  std::optional<FixedFileInfo> fixed;
  // Table name ("040904e4") -> key -> value, all UTF-8.
  std::map<std::string, std::map<std::string, std::string>> stringTables;
  // (language, code page) pairs of the Translation value.
  std::vector<std::pair<uint16_t, uint16_t>> translations;
};

std::optional<VersionInfo> ParseVersionInfo(const uint8_t* data, size_t size, std::string* error = nullptr);

// "a.b.c.d" from the two halves of a version number.
std::string FormatVersion(uint32_t ms, uint32_t ls);

}  // namespace platform::res
