// Arbitrary text as a process's stat line, comm file, exe link target and
// proc directory name, and cut to a byte limit the way process names are
// (the limit comes from the first two bytes, and the real one is tried too).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "platform/linux/process_files.h"

namespace {

constexpr size_t kProcessNameLimit = 259;  // MAX_PATH less the terminator

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

void CheckStat(const std::string& text) {
  platform::ProcStat stat;
  if (!platform::ParseProcStat(text, &stat)) return;
  const size_t open = text.find('(');
  const size_t close = text.rfind(')');
  FUZZ_CHECK(open != std::string::npos && close != std::string::npos && open < close);
  FUZZ_CHECK(text.compare(open, stat.command.size() + 2, "(" + stat.command + ")") == 0);
  FUZZ_CHECK(stat.state != ' ' && stat.state != '\n');
  // Each number is written out after the command; leading zeros only add to it.
  const std::string tail = text.substr(close + 1);
  FUZZ_CHECK(tail.find(std::to_string(stat.ppid)) != std::string::npos);
  FUZZ_CHECK(tail.find(std::to_string(stat.threads)) != std::string::npos);
  FUZZ_CHECK(tail.find(std::to_string(stat.startTime)) != std::string::npos);
}

void CheckCommandName(const std::string& text) {
  const std::string name = platform::ParseCommandName(text);
  if (EndsWith(text, "\n")) {
    FUZZ_CHECK(name + "\n" == text);
  } else {
    FUZZ_CHECK(name == text);
  }
}

void CheckExecutableName(const std::string& target) {
  std::string name = "untouched";
  std::string path = target;
  if (EndsWith(path, " (deleted)")) path.resize(path.size() - 10);
  if (!platform::ExecutableBaseName(target, &name)) {
    // Only an empty path, or one ending in a slash, names no file.
    FUZZ_CHECK(name == "untouched");
    FUZZ_CHECK(path.empty() || path.back() == '/');
    return;
  }
  FUZZ_CHECK(!name.empty() && name.find('/') == std::string::npos);
  FUZZ_CHECK(EndsWith(path, name) && (path.size() == name.size() || path[path.size() - name.size() - 1] == '/'));
}

void CheckPid(const std::string& name) {
  uint32_t pid = 0xDEADBEEF;
  const bool parsed = platform::ParsePid(name, &pid);
  // Canonical decimal text only: exactly what printing the pid gives back.
  bool canonical = !name.empty() && name.size() <= 10 && (name.size() == 1 || name[0] != '0');
  for (char ch : name) canonical = canonical && ch >= '0' && ch <= '9';
  canonical = canonical && std::stoull(name) <= UINT32_MAX;
  FUZZ_CHECK(parsed == canonical);
  if (parsed) {
    FUZZ_CHECK(std::to_string(pid) == name);
  } else {
    FUZZ_CHECK(pid == 0xDEADBEEF);
  }
}

void CheckCut(const std::string& text, size_t maxBytes) {
  const std::string cut = platform::CutOnUtf8Boundary(text, maxBytes);
  FUZZ_CHECK(cut.size() <= maxBytes && text.compare(0, cut.size(), cut) == 0);
  if (text.size() <= maxBytes) FUZZ_CHECK(cut == text);
  const size_t end = cut.size();
  // A lead byte never sits inside a valid sequence, so any valid sequence that
  // starts before the cut and runs past it is one the cut split.
  for (size_t start = end >= 3 ? end - 3 : 0; start < end; ++start) {
    FUZZ_CHECK(start + fuzz::Utf8LengthAt(text, start) <= end);
  }
  // And the cut is as long as it can be: what comes next doesn't fit.
  if (end < text.size()) {
    size_t next = fuzz::Utf8LengthAt(text, end);
    if (next == 0) next = 1;
    FUZZ_CHECK(end + next > maxBytes);
  }
  if (fuzz::IsValidUtf8(text)) FUZZ_CHECK(fuzz::IsValidUtf8(cut));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = fuzz::Text(data, size);
  CheckStat(text);
  CheckCommandName(text);
  CheckExecutableName(text);
  CheckPid(text);

  CheckCut(text, kProcessNameLimit);
  if (size >= 2) {
    const size_t limit = static_cast<size_t>(data[0] | (data[1] << 8)) % (size + 2);
    CheckCut(text, limit);
  }
  return 0;
}
