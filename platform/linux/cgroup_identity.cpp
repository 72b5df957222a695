/*
 * Turns the text of <pid>/cgroup into a cgroup path, a unit and a container id.
 * ParseCgroupIdentity picks one path among the lines, and both lookups then split it at the
 * slashes and search from the innermost component outwards. CgroupIdentityReader adds the reading
 * and keeps each result by pid. The parsing works on views into the caller's text and copies into
 * strings only what it returns.
 */
#include "platform/linux/cgroup_identity.h"

#include <array>
#include <vector>

#include "platform/linux/kernel_reader.h"

namespace platform {
namespace {

constexpr size_t kContainerIdLength = 64;

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool StartsWith(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

bool IsContainerId(std::string_view text) {
  if (text.size() != kContainerIdLength) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::vector<std::string_view> Components(std::string_view path) {
  std::vector<std::string_view> components;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    // Empty components are dropped, so a leading, trailing or doubled slash makes no difference.
    if (end > start) components.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

// "docker-<id>.scope" and the like: the runtime's prefix, the id, and
// ".scope" where systemd made the cgroup.
std::optional<std::string> RuntimeScopeId(std::string_view component) {
  static constexpr std::array<std::string_view, 4> kPrefixes = {"docker-", "libpod-", "cri-containerd-", "crio-"};
  if (EndsWith(component, ".scope")) component.remove_suffix(6);
  for (std::string_view prefix : kPrefixes) {
    // What follows the prefix must be an id in full: for "libpod-conmon-<id>.scope" the rest
    // begins with "conmon-" and is refused.
    if (StartsWith(component, prefix) && IsContainerId(component.substr(prefix.size()))) {
      return std::string(component.substr(prefix.size()));
    }
  }
  return std::nullopt;
}

// The container of components[i], judged by the components above it too.
std::optional<std::string> ContainerAt(const std::vector<std::string_view>& components, size_t i) {
  if (std::optional<std::string> id = RuntimeScopeId(components[i])) return id;
  // A bare id says nothing by itself; the components above it have to show that a runtime made it.
  if (i == 0 || !IsContainerId(components[i])) return std::nullopt;
  const std::string_view parent = components[i - 1];
  if (parent == "docker") return std::string(components[i]);
  if (!StartsWith(parent, "pod")) return std::nullopt;
  // Stops short of the parent: in "/kubepods/burstable/pod1/<id>" i is 3, and 0 and 1 are looked
  // at.
  for (size_t above = 0; above + 1 < i; ++above) {
    if (StartsWith(components[above], "kubepods")) return std::string(components[i]);
  }
  return std::nullopt;
}

struct CgroupLine {
  std::string_view hierarchy;
  std::string_view controllers;
  std::string_view path;
};

// "<id>:<controllers>:<path>"; the path may hold colons of its own.
bool SplitLine(std::string_view line, CgroupLine* parsed) {
  const size_t first = line.find(':');
  if (first == std::string_view::npos) return false;
  const size_t second = line.find(':', first + 1);
  if (second == std::string_view::npos) return false;
  parsed->hierarchy = line.substr(0, first);
  parsed->controllers = line.substr(first + 1, second - first - 1);
  parsed->path = line.substr(second + 1);
  return !parsed->hierarchy.empty() && StartsWith(parsed->path, "/");
}

}  // namespace

std::optional<std::string> UnitOfCgroup(std::string_view path) {
  const std::vector<std::string_view> components = Components(path);
  for (auto it = components.rbegin(); it != components.rend(); ++it) {
    for (std::string_view suffix : {".service", ".scope", ".socket"}) {
      // A component that is nothing but the suffix names no unit.
      if (it->size() > suffix.size() && EndsWith(*it, suffix)) return std::string(*it);
    }
  }
  return std::nullopt;
}

std::optional<std::string> ContainerOfCgroup(std::string_view path) {
  const std::vector<std::string_view> components = Components(path);
  // Tests before it decrements, so the unsigned index stops after 0 and an empty path runs no
  // round.
  for (size_t i = components.size(); i-- > 0;) {
    if (std::optional<std::string> id = ContainerAt(components, i)) return id;
  }
  return std::nullopt;
}

OwnerIdentity ParseCgroupIdentity(std::string_view text) {
  std::optional<std::string_view> unified, systemd;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    CgroupLine line;
    if (SplitLine(text.substr(start, end - start), &line)) {
      if (line.hierarchy == "0" && line.controllers.empty()) unified = line.path;
      if (line.controllers == "name=systemd") systemd = line.path;
    }
    start = end + 1;
  }
  OwnerIdentity identity;
  // A unified "/" gives way only to a systemd line; with none it is kept. With neither line the
  // path stays empty, and both lookups find nothing.
  if (unified && (*unified != "/" || !systemd)) {
    identity.cgroup = std::string(*unified);
  } else if (systemd) {
    identity.cgroup = std::string(*systemd);
  }
  identity.unit = UnitOfCgroup(identity.cgroup);
  identity.container = ContainerOfCgroup(identity.cgroup);
  return identity;
}

const OwnerIdentity* CgroupIdentityReader::Find(uint32_t pid) {
  auto it = m_read.find(pid);
  if (it == m_read.end()) {
    std::string text;
    std::optional<OwnerIdentity> identity;
    if (m_reader.ReadFile(std::to_string(pid) + "/cgroup", &text)) identity = ParseCgroupIdentity(text);
    // A failed read is kept as an empty entry, so the pid isn't tried again until Clear(). Map
    // elements stay where they are when others are added, which keeps returned pointers good.
    it = m_read.emplace(pid, std::move(identity)).first;
  }
  return it->second ? &*it->second : nullptr;
}

}  // namespace platform
