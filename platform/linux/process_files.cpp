/*
 * Reads what a process's stat, comm and exe files say about it. Each Read function builds a path
 * below the proc root, fetches the text through the KernelReader and passes it to a parser that
 * does no reading itself. The parsers that can fail write their result only after the last check,
 * so a false return leaves the caller's value as it was. ParsePid and CutOnUtf8Boundary work on
 * text alone.
 */
#include "platform/linux/process_files.h"

#include <limits>
#include <vector>

#include "platform/linux/kernel_reader.h"

namespace platform {
namespace {

// Field positions after the command: state is 0, ppid 1, flags 6,
// num_threads 17, starttime 19 (fields 3, 4, 9, 20 and 22 of proc(5)).
constexpr size_t kStateField = 0;
constexpr size_t kPpidField = 1;
constexpr size_t kFlagsField = 6;
constexpr size_t kThreadsField = 17;
constexpr size_t kStartTimeField = 19;

bool ParseUnsigned(std::string_view text, uint64_t max, uint64_t* value) {
  if (text.empty()) return false;
  uint64_t result = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    unsigned digit = static_cast<unsigned>(ch - '0');
    // Tests before multiplying, so result never exceeds max or wraps. With max 4294967295 and
    // 429496729 read so far, a final 5 passes, while a 6 lowers the limit to 429496728 and fails.
    if (result > (max - digit) / 10) return false;
    result = result * 10 + digit;
  }
  *value = result;
  return true;
}

std::vector<std::string> SplitFields(const std::string& text, size_t from) {
  std::vector<std::string> fields;
  std::string field;
  for (size_t i = from; i < text.size(); ++i) {
    char ch = text[i];
    if (ch == ' ' || ch == '\n') {
      if (!field.empty()) fields.push_back(std::move(field));
      // A moved-from string holds an unspecified value, so it is emptied before the next field is
      // gathered.
      field.clear();
    } else {
      field += ch;
    }
  }
  if (!field.empty()) fields.push_back(std::move(field));
  return fields;
}

// Length of the valid UTF-8 sequence that starts at i, or 1 when the byte
// there starts none (ASCII, a stray continuation byte, a broken sequence).
size_t Utf8SequenceLength(const std::string& text, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  // 80 to BF are continuation bytes, C0 and C1 could only start overlong forms, and F5 upwards
  // would lie beyond U+10FFFF.
  if (lead < 0xC2 || lead > 0xF4) return 1;
  size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  // The second byte's range excludes overlong forms, surrogates and values
  // above U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  // Must come before the bytes after the lead are looked at, since a sequence may be cut short by
  // the end of the text.
  if (i + length > text.size()) return 1;
  if (byte(i + 1) < low || byte(i + 1) > high) return 1;
  for (size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 1;
  }
  return length;
}

std::string PidPath(uint32_t pid, const char* file) { return std::to_string(pid) + "/" + file; }

}  // namespace

bool ParseProcStat(const std::string& text, ProcStat* stat) {
  size_t open = text.find('(');
  // Searching from the end keeps a command such as "a) b" whole: in "7 (a) b) S 1" the fields then
  // start at S, not at b.
  size_t close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  std::vector<std::string> fields = SplitFields(text, close + 1);
  // The start time has the highest position used, so this one size check covers the other field
  // lookups as well.
  if (fields.size() <= kStartTimeField || fields[kStateField].size() != 1) return false;
  uint64_t ppid = 0, threads = 0, startTime = 0, flags = 0;
  const uint64_t max32 = std::numeric_limits<uint32_t>::max();
  if (!ParseUnsigned(fields[kPpidField], max32, &ppid) || !ParseUnsigned(fields[kThreadsField], max32, &threads) ||
      !ParseUnsigned(fields[kFlagsField], max32, &flags) ||
      !ParseUnsigned(fields[kStartTimeField], std::numeric_limits<uint64_t>::max(), &startTime)) {
    return false;
  }
  stat->command = text.substr(open + 1, close - open - 1);
  stat->state = fields[kStateField][0];
  stat->ppid = static_cast<uint32_t>(ppid);
  stat->threads = static_cast<uint32_t>(threads);
  stat->startTime = startTime;
  stat->flags = static_cast<uint32_t>(flags);
  return true;
}

std::string ParseCommandName(const std::string& text) {
  // Only one newline goes: a command name may itself end in one, and that one belongs to the name.
  if (!text.empty() && text.back() == '\n') return text.substr(0, text.size() - 1);
  return text;
}

bool ExecutableBaseName(const std::string& linkTarget, std::string* name) {
  static const std::string kDeleted = " (deleted)";
  std::string path = linkTarget;
  // The suffix is taken off before the last slash is sought, so "/usr/bin/foo (deleted)" gives
  // foo. The size test keeps the subtraction from wrapping on shorter paths.
  if (path.size() >= kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
    path.resize(path.size() - kDeleted.size());
  }
  size_t slash = path.rfind('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // An empty target or one ending in a slash leaves no name.
  if (base.empty()) return false;
  *name = std::move(base);
  return true;
}

bool ParsePid(std::string_view name, uint32_t* pid) {
  // "012" would alias pid 12; the kernel never writes a leading zero.
  if (name.size() > 1 && name[0] == '0') return false;
  uint64_t value = 0;
  // Names with anything but digits, such as "self", fail here, as do numbers above 32 bits.
  if (!ParseUnsigned(name, std::numeric_limits<uint32_t>::max(), &value)) return false;
  *pid = static_cast<uint32_t>(value);
  return true;
}

std::string CutOnUtf8Boundary(const std::string& text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  size_t end = 0;
  while (end < maxBytes) {
    size_t length = Utf8SequenceLength(text, end);
    // The next sequence would cross the limit, so the cut falls before it. An "a" followed by the
    // three bytes E2 82 AC, cut to 3 bytes, leaves just "a".
    if (end + length > maxBytes) break;
    end += length;
  }
  return text.substr(0, end);
}

bool ReadProcStat(const KernelReader& reader, uint32_t pid, ProcStat* stat) {
  std::string text;
  return reader.ReadFile(PidPath(pid, "stat"), &text) && ParseProcStat(text, stat);
}

bool ReadCommandName(const KernelReader& reader, uint32_t pid, std::string* name) {
  std::string text;
  if (!reader.ReadFile(PidPath(pid, "comm"), &text)) return false;
  *name = ParseCommandName(text);
  return true;
}

bool ReadExecutableName(const KernelReader& reader, uint32_t pid, std::string* name) {
  std::string target;
  // The link's target is only read as text; the executable is never opened, so a deleted one still
  // gives its name.
  return reader.ReadLink(PidPath(pid, "exe"), &target) && ExecutableBaseName(target, name);
}

}  // namespace platform
