#include "tools/snapshot_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/snapshot_report.h"

namespace {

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
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(value) || value > 86400) return false;
  *seconds = value;
  return true;
}

std::string Quoted(const std::string& text) { return "'" + EscapeCell(text.c_str()) + "'"; }

}  // namespace

bool ParseSnapshotOptions(int argc, char** argv, SnapshotOptions* options, std::string* error) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  bool intervalGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> inline_value;
    const size_t equals = name.find('=');
    if (name.rfind("--", 0) == 0 && equals != std::string::npos) {
      inline_value = name.substr(equals + 1);
      name.resize(equals);
    }
    auto value = [&](std::string* out) {
      if (inline_value) {
        *out = *inline_value;
        return true;
      }
      if (i + 1 >= args.size()) {
        *error = name + " needs a value";
        return false;
      }
      *out = args[++i];
      return true;
    };
    auto bad = [&](const std::string& text, const char* what) {
      *error = "bad value " + Quoted(text) + " for " + name + " (" + what + ")";
      return false;
    };
    auto flag = [&]() {
      if (!inline_value) return true;
      *error = name + " takes no value";
      return false;
    };
    std::string text;
    unsigned long long number = 0;
    if (name == "--help" || name == "-h") {
      if (!flag()) return false;
      options->help = true;
    } else if (name == "--version") {
      if (!flag()) return false;
      options->version = true;
    } else if (name == "--format") {
      if (!value(&text)) return false;
      static const struct {
        const char* name;
        OutputFormat format;
      } kFormats[] = {{"tsv", OutputFormat::kTsv},
                      {"csv", OutputFormat::kCsv},
                      {"json", OutputFormat::kJson},
                      {"ndjson", OutputFormat::kNdjson},
                      {"openmetrics", OutputFormat::kOpenMetrics}};
      bool known = false;
      for (const auto& f : kFormats) {
        if (text == f.name) {
          options->format = f.format;
          known = true;
        }
      }
      if (!known) return bad(text, "tsv, csv, json, ndjson or openmetrics");
    } else if (name == "--family") {
      if (!value(&text)) return false;
      if (text == "4") {
        options->family = platform::FamilyView::kIpv4;
      } else if (text == "6") {
        options->family = platform::FamilyView::kIpv6;
      } else if (text == "all") {
        options->family = platform::FamilyView::kAll;
      } else {
        return bad(text, "4, 6 or all");
      }
    } else if (name == "--pid") {
      if (!value(&text)) return false;
      if (!ParseUnsigned(text, UINT32_MAX, &number) || number == 0) return bad(text, "a process id");
      options->filter.pid = static_cast<uint32_t>(number);
    } else if (name == "--process") {
      if (!value(&text)) return false;
      options->filter.process = text;
    } else if (name == "--port") {
      if (!value(&text)) return false;
      if (!ParseUnsigned(text, 65535, &number)) return bad(text, "a port from 0 to 65535");
      options->filter.port = static_cast<uint16_t>(number);
    } else if (name == "--state") {
      if (!value(&text)) return false;
      if (text.empty()) return bad(text, "a Status text such as LISTEN or ESTAB");
      options->filter.state = text;
    } else if (name == "--listening") {
      if (!flag()) return false;
      options->filter.listening = true;
    } else if (name == "--watch") {
      options->watch = true;
      // The period is optional: taken when the next argument is a number.
      double seconds = 0;
      if (inline_value) {
        if (!ParseSeconds(*inline_value, &seconds) || seconds <= 0) return bad(*inline_value, "seconds above 0");
        options->interval = seconds;
        intervalGiven = true;
      } else if (i + 1 < args.size() && ParseSeconds(args[i + 1], &seconds)) {
        if (seconds <= 0) return bad(args[i + 1], "seconds above 0");
        options->interval = seconds;
        intervalGiven = true;
        ++i;
      }
    } else if (name == "--count") {
      if (!value(&text)) return false;
      if (!ParseUnsigned(text, 1000000000, &number) || number == 0) return bad(text, "a whole number from 1");
      options->count = static_cast<long>(number);
    } else if (name == "--interval") {
      if (!value(&text)) return false;
      double seconds = 0;
      if (!ParseSeconds(text, &seconds)) return bad(text, "seconds, such as 0.5");
      options->interval = seconds;
      intervalGiven = true;
    } else if (name == "--all-netns") {
      if (!flag()) return false;
      options->allNamespaces = true;
    } else {
      *error = "unknown argument " + Quoted(args[i]);
      return false;
    }
  }
  if (intervalGiven && !options->watch && !options->count) {
    *error = "--interval needs --count or --watch";
    return false;
  }
  if (options->watch && (options->format == OutputFormat::kJson || options->format == OutputFormat::kOpenMetrics)) {
    *error = "--watch writes tsv, csv or ndjson, not --format " +
             std::string(options->format == OutputFormat::kJson ? "json" : "openmetrics");
    return false;
  }
  return true;
}
