/*
 * Reads a list view into rows of text through window messages, and judges each row by its form
 * alone. RowProblem returns the first thing wrong, or an empty string for a well-formed row; its
 * caller carries the afterTcp flag from row to row. HostileNameMatcher separately recognises
 * process cells that name a hostile copy, and Printable makes odd bytes readable in the messages.
 */
#include "tests/soak/list_check.h"

#include <cstdio>

#include "tests/soak/hostile_names.h"

namespace soak {
namespace {

constexpr int kColumns = 7;

// Accepts plain digits without sign, blanks or leading zeros: "0" passes, "053" doesn't. The limit
// of ten characters bounds the value before it is compared with max.
bool IsDecimal(const std::string& text, unsigned long max) {
  if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0')) return false;
  unsigned long value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    value = value * 10 + static_cast<unsigned long>(ch - '0');
  }
  return value <= max;
}

bool IsDottedQuad(const std::string& text) {
  int parts = 0;
  size_t start = 0;
  for (;;) {
    size_t dot = text.find('.', start);
    std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    // An empty part fails here, so "1.2.3." and "1..2.3" are refused; "1.2.3" passes each part but
    // ends with a count of three.
    if (!IsDecimal(part, 255)) return false;
    ++parts;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts == 4;
}

bool IsTcpState(const std::string& text) {
  static const std::set<std::string> states = {"CLOSED",    "LISTEN",     "SYN_SENT",   "SYN_RCVD", "ESTAB",
                                               "FIN_WAIT1", "FIN_WAIT2",  "CLOSE_WAIT", "CLOSING",  "LAST_ACK",
                                               "TIME_WAIT", "DELETE_TCB", "UNKNOWN"};
  return states.count(text) != 0;
}

}  // namespace

std::vector<ListRow> ReadList(HWND list) {
  std::vector<ListRow> rows;
  int count = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
  rows.reserve(static_cast<size_t>(count > 0 ? count : 0));
  for (int item = 0; item < count; ++item) {
    ListRow row;
    for (int column = 0; column < kColumns; ++column) {
      char buffer[1024];
      LVITEMA lvi{};
      lvi.iSubItem = column;
      lvi.pszText = buffer;
      lvi.cchTextMax = sizeof buffer;
      // A cell that the control leaves unfilled then reads as empty text rather than stack
      // contents.
      buffer[0] = '\0';
      SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&lvi));
      row.emplace_back(buffer);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string RowProblem(const ListRow& row, bool afterTcp) {
  // Must come first, since the checks below index cells up to 6.
  if (row.size() != kColumns) return "not seven cells";
  const std::string& protocol = row[1];
  if (protocol != "UDP" && protocol != "TCP") return "protocol '" + Printable(protocol) + "'";
  // UDP rows must all come before the first TCP row.
  if (protocol == "UDP" && afterTcp) return "UDP row after a TCP row";
  if (!IsDottedQuad(row[2])) return "local address '" + Printable(row[2]) + "'";
  if (!IsDecimal(row[3], 65535)) return "local port '" + Printable(row[3]) + "'";
  if (protocol == "UDP") {
    if (row[4] != "*" || row[5] != "*" || row[6] != "LISTEN") return "UDP fixed cells";
    return "";
  }
  if (!IsDottedQuad(row[4])) return "remote address '" + Printable(row[4]) + "'";
  if (!IsDecimal(row[5], 65535)) return "remote port '" + Printable(row[5]) + "'";
  if (!IsTcpState(row[6])) return "state '" + Printable(row[6]) + "'";
  return "";
}

HostileNameMatcher::HostileNameMatcher() {
  for (const std::string& name : HostileFileNames()) m_names.insert(name);
}

std::string HostileNameMatcher::Label(const std::string& process) const {
  if (m_names.count(process)) return process;
  // The deleted copy: 255 bytes of 'D' up to "-<pid>".
  size_t dash = process.rfind('-');
  // The first byte that isn't 'D' must be the last dash, so only 'D's precede it. For process id
  // 1234 that is 250 of them plus "-1234", 255 bytes. What follows the dash isn't checked, and
  // every such name gets the same label whatever its id.
  if (process.size() == 255 && dash != std::string::npos && dash > 0 && process.find_first_not_of('D') == dash) {
    return "DDD...-<pid> (255 bytes, deleted)";
  }
  return "";
}

std::string Printable(const std::string& text) {
  std::string out;
  // Unsigned, because a negative char would be widened to an int and print as "\xff" whatever its
  // value.
  for (unsigned char ch : text) {
    // Doubled so that a real backslash can't be mistaken for an escape: a newline becomes \x0a,
    // while the four typed characters \x0a become \\x0a.
    if (ch == '\\') {
      out += "\\\\";
    } else if (ch < 0x20 || ch >= 0x7f) {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02x", ch);
      out += buf;
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out;
}

}  // namespace soak
