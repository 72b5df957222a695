#include "tools/snapshot_report.h"

#include <cstdio>
#include <unordered_map>

#include "snapshot/tcp_table.h"
#include "tools/table_texts.h"

namespace {

// The length of the UTF-8 form at p (a zero-ended text) of a character that
// reorders the text around it (bidirectional marks, embeddings, overrides and
// isolates), takes no room (zero-width ones) or ends a line for Unicode-aware
// readers (C1 controls, U+2028, U+2029), else 0: a terminal would apply it
// and let one name pass for another, or a reader cut the row.
size_t HiddenCharacterLength(const unsigned char* p) {
  if (p[0] == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F) return 2;  // U+0080-U+009F
  if (p[0] == 0xD8 && p[1] == 0x9C) return 2;                  // U+061C
  if (p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) return 3;  // U+FEFF
  if (p[0] != 0xE2) return 0;
  // U+200B-U+200F, U+2028-U+202E
  if (p[1] == 0x80 && ((p[2] >= 0x8B && p[2] <= 0x8F) || (p[2] >= 0xA8 && p[2] <= 0xAE))) return 3;
  // U+2060 and U+2066-U+2069
  if (p[1] == 0x81 && (p[2] == 0xA0 || (p[2] >= 0xA6 && p[2] <= 0xA9))) return 3;
  return 0;
}

void AppendByteEscape(unsigned char ch, std::string* out) {
  char buf[5];
  std::snprintf(buf, sizeof buf, "\\x%02x", ch);
  out->append(buf);
}

void AppendEscaped(const char* text, std::string* out) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    unsigned char ch = *p;
    if (const size_t hidden = HiddenCharacterLength(p)) {
      for (size_t k = 0; k < hidden; ++k) AppendByteEscape(p[k], out);
      p += hidden - 1;
    } else if (ch == '\\') {
      out->append("\\\\");
    } else if (ch == '\t') {
      out->append("\\t");
    } else if (ch == '\n') {
      out->append("\\n");
    } else if (ch < 0x20 || ch == 0x7f) {
      AppendByteEscape(ch, out);
    } else {
      out->push_back(static_cast<char>(ch));
    }
  }
}

// Lines gathered and handed to the stream in large writes.
class Lines {
 public:
  explicit Lines(std::ostream& out) : m_out(out) { m_text.reserve(kChunk + 1024); }
  ~Lines() { Flush(); }
  Lines(const Lines&) = delete;
  Lines& operator=(const Lines&) = delete;

  std::string& Text() { return m_text; }
  void EndLine() {
    m_text.push_back('\n');
    if (m_text.size() >= kChunk) Flush();
  }
  void Flush() {
    m_out.write(m_text.data(), static_cast<std::streamsize>(m_text.size()));
    m_text.clear();
  }

 private:
  static constexpr size_t kChunk = size_t{64} * 1024;
  std::ostream& m_out;
  std::string m_text;
};

// Address and port as two fields: digits and dots, which need no escape.
void AppendEndpoint(DWORD address, DWORD port, std::string* text) {
  TableTexts::AppendAddress(address, text);
  text->push_back('\t');
  TableTexts::AppendPort(port, text);
}

}  // namespace

std::string EscapeCell(const char* text) {
  std::string out;
  AppendEscaped(text, &out);
  return out;
}

bool WriteSnapshotReport(std::ostream& out) {
  const TableTexts tables;
  Lines lines(out);
  std::string& text = lines.Text();
  for (size_t k = 0; k < 7; ++k) text.append(k ? "\t" : "").append(kColumnHeadings[k]);
  lines.EndLine();
  // Escaped once per owner.
  std::unordered_map<const std::string*, std::string> escaped;
  auto process = [&](bool tcp, int32_t i) -> const std::string& {
    const std::string& name = tables.Process(tcp, i);
    auto it = escaped.find(&name);
    if (it == escaped.end()) it = escaped.emplace(&name, EscapeCell(name.c_str())).first;
    return it->second;
  };
  for (int32_t i = 0; i < tables.Rows(false); ++i) {
    const MIB_UDPROW_EX& row = tables.Udp()->table[i];
    text.append(process(false, i)).append("\tUDP\t");
    AppendEndpoint(row.dwLocalAddr, row.dwLocalPort, &text);
    text.append("\t*\t*\tLISTEN");
    lines.EndLine();
  }
  std::string states[13];
  for (int32_t i = 0; i < tables.Rows(true); ++i) {
    const MIB_TCPROW_EX& row = tables.Tcp()->table[i];
    text.append(process(true, i)).append("\tTCP\t");
    AppendEndpoint(row.dwLocalAddr, row.dwLocalPort, &text);
    text.push_back('\t');
    AppendEndpoint(row.dwRemoteAddr, row.dwRemotePort, &text);
    text.push_back('\t');
    std::string& state = states[row.dwState < 13 ? row.dwState : 0];
    if (state.empty()) AppendEscaped(CTCPTable::TcpStateName(row.dwState), &state);
    text.append(state);
    lines.EndLine();
  }
  return tables.Read();
}
