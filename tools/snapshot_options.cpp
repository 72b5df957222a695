/*
 * Turns the argument list into SnapshotOptions, one option at a time. ArgumentCursor steps through
 * the arguments and words the error messages; ParseOption picks the option by name, has a typed
 * parser pull its value from the cursor, and stores the result. The first failure ends the walk
 * with its message set, and what was stored before it stays in *options. Rules that join several
 * options are checked after the last argument, so their order on the command line doesn't matter.
 */
#include "tools/snapshot_options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/snapshot_report.h"

namespace {

// The digit test comes first because strtoull also takes blanks and signs, and would wrap "-1" to
// a huge number. The largest 64-bit value has 20 digits, so longer texts are refused unread,
// zero-padded ones too; a 20-digit overflow such as 99999999999999999999 shows in errno. *value is
// untouched on failure.
bool ParseUnsigned(const std::string& text, unsigned long long max, unsigned long long* value) {
  if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  const unsigned long long parsed = std::strtoull(text.c_str(), nullptr, 10);
  if (errno != 0 || parsed > max) return false;
  *value = parsed;
  return true;
}

// Seconds as a plain decimal number: "2", "0.5", ".25".
bool ParseSeconds(const std::string& text, double* seconds) {
  // Keeps out what strtod would also take: signs, exponents, hex, "inf" and "nan". "1.2.3" gets
  // past this, but strtod stops at the second point, so end falls short of the text's end below.
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(value)) return false;
  *seconds = value;
  return true;
}

// A period for --watch or --interval.
bool ParsePeriod(const std::string& text, double* seconds) {
  // *seconds is already written when the range test fails, so the result must be looked at first.
  return ParseSeconds(text, seconds) && *seconds >= kMinInterval && *seconds <= kMaxInterval;
}

// What a period must be, for the error message.
const char kPeriod[] = "seconds from 0.05 to 86400, such as 0.5";

// Whether an argument is an option rather than a value: "-1" is a value.
bool IsOption(const std::string& text) {
  // "-.5" is a value too, so "--watch -1" is reported as a bad period and not as an unknown
  // argument.
  return text.size() > 1 && text[0] == '-' && !std::isdigit(static_cast<unsigned char>(text[1])) && text[1] != '.';
}

std::string Quoted(const std::string& text) { return "'" + EscapeCell(text.c_str()) + "'"; }

// Walks the arguments. An option's value comes inline ("--port=80") or as the
// next argument ("--port 80"); a failure leaves its one-line message.
class ArgumentCursor {
 public:
  // Skips the program name; with argc 0 the list is simply empty.
  ArgumentCursor(int argc, char** argv, std::string* error)
      : args_(argv + (argc > 0 ? 1 : 0), argv + argc), error_(error) {}

  // Moves to the next argument; false after the last.
  bool Next() {
    if (next_ >= args_.size()) return false;
    at_ = next_++;
    name_ = args_[at_];
    inline_.clear();
    hasInline_ = false;
    const size_t equals = name_.find('=');
    // Only long options are split, and at the first '=': "--process=a=b" has the value "a=b",
    // while "-h=1" stays whole and matches no option.
    if (name_.rfind("--", 0) == 0 && equals != std::string::npos) {
      inline_ = name_.substr(equals + 1);
      hasInline_ = true;
      name_.resize(equals);
    }
    return true;
  }

  const std::string& Name() const { return name_; }
  // The argument as typed, with its "=value". Value() moves next_ but not at_, so this stays the
  // option itself.
  const std::string& Whole() const { return args_[at_]; }

  // The next argument is taken whatever it looks like: "--process --wide" looks for a process
  // called "--wide". An inline value may be empty, as in "--port=", and is left to the caller to
  // judge.
  bool Value(std::string* out) {
    if (hasInline_) {
      *out = inline_;
      return true;
    }
    if (next_ >= args_.size()) return Fail(name_ + " needs a value");
    *out = args_[next_++];
    return true;
  }

  // Refuses an inline value such as "--wide=1"; a separate word after a flag is read as the next
  // argument instead.
  bool Flag() { return !hasInline_ || Fail(name_ + " takes no value"); }

  // The period after --watch may be left out: it is taken inline, or from the
  // next argument when that is no option. *given says whether there was one.
  bool OptionalPeriod(double* seconds, bool* given) {
    *given = hasInline_ || (next_ < args_.size() && !IsOption(args_[next_]));
    // Leaves *seconds alone and the next argument unread, so in "--watch --wide" the second option
    // is still parsed.
    if (!*given) return true;
    std::string text;
    return Value(&text) && (ParsePeriod(text, seconds) || Bad(text, kPeriod));
  }

  bool Bad(const std::string& text, const char* what) {
    return Fail("bad value " + Quoted(text) + " for " + name_ + " (" + what + ")");
  }

  // The result is false on every call, so that callers can return it directly as their own
  // failure.
  bool Fail(std::string message) {
    *error_ = std::move(message);
    return false;
  }

 private:
  std::vector<std::string> args_;
  std::string* error_;
  size_t at_ = 0;    // the argument read last
  size_t next_ = 0;  // the one Next() reads
  std::string name_;
  std::string inline_;
  bool hasInline_ = false;
};

bool ParseFormat(ArgumentCursor& args, OutputFormat* format) {
  std::string text;
  if (!args.Value(&text)) return false;
  static const struct {
    const char* name;
    OutputFormat format;
  } kFormats[] = {{"tsv", OutputFormat::kTsv},
                  {"csv", OutputFormat::kCsv},
                  {"json", OutputFormat::kJson},
                  {"ndjson", OutputFormat::kNdjson},
                  {"openmetrics", OutputFormat::kOpenMetrics}};
  // The match is exact, case included.
  for (const auto& f : kFormats) {
    if (text == f.name) {
      *format = f.format;
      return true;
    }
  }
  return args.Bad(text, "tsv, csv, json, ndjson or openmetrics");
}

bool ParseFamily(ArgumentCursor& args, FamilyView* family) {
  std::string text;
  if (!args.Value(&text)) return false;
  if (text == "4") {
    *family = FamilyView::kIpv4;
  } else if (text == "6") {
    *family = FamilyView::kIpv6;
  } else if (text == "all") {
    *family = FamilyView::kAll;
  } else {
    return args.Bad(text, "4, 6 or all");
  }
  return true;
}

// A whole number from min to max; what names the range in the message.
bool ParseNumber(ArgumentCursor& args, unsigned long long min, unsigned long long max, const char* what,
                 unsigned long long* number) {
  std::string text;
  if (!args.Value(&text)) return false;
  // ParseUnsigned checks only the upper bound, so a number below min has been written to *number
  // by the time it is refused.
  if (!ParseUnsigned(text, max, number) || *number < min) return args.Bad(text, what);
  return true;
}

// One option at the cursor; *intervalGiven is set when it gives a period.
bool ParseOption(ArgumentCursor& args, SnapshotOptions* options, bool* intervalGiven) {
  // Refers to the cursor's own name, which changes in Next() alone and so holds while the value is
  // read.
  const std::string& name = args.Name();
  if (name == "--help" || name == "-h") {
    options->help = true;
    return args.Flag();
  }
  if (name == "--version") {
    options->version = true;
    return args.Flag();
  }
  if (name == "--format") return ParseFormat(args, &options->format);
  if (name == "--family") return ParseFamily(args, &options->family);
  EndpointFilter& filter = options->filter;
  std::string text;
  unsigned long long number = 0;
  if (name == "--pid") {
    // The upper bound makes the narrowing cast below lossless; --port relies on its bound in the
    // same way.
    if (!ParseNumber(args, 1, UINT32_MAX, "a process id", &number)) return false;
    filter.pid = static_cast<uint32_t>(number);
    return true;
  }
  if (name == "--process") {
    if (!args.Value(&text)) return false;
    filter.process = text;
    return true;
  }
  if (name == "--port") {
    if (!ParseNumber(args, 0, 65535, "a port from 0 to 65535", &number)) return false;
    filter.port = static_cast<uint16_t>(number);
    return true;
  }
  if (name == "--state") {
    if (!args.Value(&text)) return false;
    // An empty state is an error, while --process accepts an empty text and then filters on it.
    if (text.empty()) return args.Bad(text, "a Status text such as LISTEN or ESTAB");
    filter.state = text;
    return true;
  }
  if (name == "--listening") {
    filter.listening = true;
    return args.Flag();
  }
  if (name == "--watch") {
    options->watch = true;
    double seconds = 0;
    bool given = false;
    if (!args.OptionalPeriod(&seconds, &given)) return false;
    // Without a period the interval stays as it was, so "--interval 2 --watch" keeps 2 seconds.
    // When both give one, the later on the command line wins.
    if (given) {
      options->interval = seconds;
      *intervalGiven = true;
    }
    return true;
  }
  if (name == "--count") {
    // The upper bound fits a 32-bit long, so the cast holds on every platform.
    if (!ParseNumber(args, 1, 1000000000, "a whole number from 1", &number)) return false;
    options->count = static_cast<long>(number);
    return true;
  }
  if (name == "--interval") {
    if (!args.Value(&text)) return false;
    double seconds = 0;
    if (!ParsePeriod(text, &seconds)) return args.Bad(text, kPeriod);
    options->interval = seconds;
    *intervalGiven = true;
    return true;
  }
  if (name == "--all-netns") {
    options->allNamespaces = true;
    return args.Flag();
  }
  if (name == "--wide") {
    options->wide = true;
    return args.Flag();
  }
  if (name == "--by") {
    if (!args.Value(&text)) return false;
    if (text != "process") return args.Bad(text, "process");
    options->byProcess = true;
    return true;
  }
  if (name == "--trace") {
    options->trace = true;
    return args.Flag();
  }
  return args.Fail("unknown argument " + Quoted(args.Whole()));
}

}  // namespace

bool ParseSnapshotOptions(int argc, char** argv, SnapshotOptions* options, std::string* error) {
  ArgumentCursor args(argc, argv, error);
  bool intervalGiven = false;
  while (args.Next()) {
    if (!ParseOption(args, options, &intervalGiven)) return false;
  }
  // Tests whether a count was given, not its value. "--watch 2" sets intervalGiven too, but passes
  // because it sets watch as well.
  if (intervalGiven && !options->watch && !options->count) {
    *error = "--interval needs --count or --watch";
    return false;
  }
  if (options->byProcess && options->format == OutputFormat::kOpenMetrics) {
    // Its series are per process already.
    *error = "--by process writes tsv, csv, json or ndjson, not --format openmetrics";
    return false;
  }
  // These two formats are barred for a watch alone; with --count and no --watch they pass.
  if (options->watch && (options->format == OutputFormat::kJson || options->format == OutputFormat::kOpenMetrics)) {
    *error = "--watch writes tsv, csv or ndjson, not --format " +
             std::string(options->format == OutputFormat::kJson ? "json" : "openmetrics");
    return false;
  }
  return true;
}
