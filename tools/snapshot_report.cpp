/*
 * Writes both endpoint tables as tab-separated lines and supplies the escaping that keeps a row on
 * one line. WriteSnapshotReport takes rows and owner names from one TableTexts and appends cells
 * directly to the buffer of Lines, which passes full chunks to the stream. What is left goes out
 * when Lines is destroyed, so the stream has the whole report only after the function returns.
 */
#include "tools/snapshot_report.h"

#include <cstdio>
#include <unordered_map>

#include "platform/types/unapplied_characters.h"
#include "tools/row_texts.h"
#include "tools/table_texts.h"

namespace {

// The length of the UTF-8 form at p (a zero-ended text) of a character a
// row must show rather than apply (unapplied_characters.h), else 0. All of
// them take two or three bytes; overlong forms are no character.
size_t HiddenCharacterLength(const unsigned char* p) {
  // The zero that ends the text is no continuation byte, so the && chains below stop at it and
  // never read past the end.
  const auto continues = [](unsigned char byte) { return (byte & 0xC0) == 0x80; };
  char32_t c = 0;
  size_t length = 0;
  // The range starts at 0xC2 because 0xC0 and 0xC1 could begin only overlong forms.
  if (p[0] >= 0xC2 && p[0] <= 0xDF && continues(p[1])) {
    c = static_cast<char32_t>((p[0] & 0x1F) << 6 | (p[1] & 0x3F));
    length = 2;
  } else if (p[0] >= 0xE0 && p[0] <= 0xEF && continues(p[1]) && continues(p[2])) {
    // For example, E2 80 8B gives 0x2000 | 0 | 0x0B, which is U+200B, the zero-width space.
    c = static_cast<char32_t>((p[0] & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
    if (c < 0x800) return 0;
    length = 3;
  }
  return length != 0 && platform::IsUnapplied(c) ? length : 0;
}

void AppendByteEscape(unsigned char ch, std::string* out) {
  // Room for the backslash, the x, two hex digits and the closing zero.
  char buf[5];
  std::snprintf(buf, sizeof buf, "\\x%02x", ch);
  out->append(buf);
}

void AppendEscaped(const char* text, std::string* out) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    unsigned char ch = *p;
    if (const size_t hidden = HiddenCharacterLength(p)) {
      for (size_t k = 0; k < hidden; ++k) AppendByteEscape(p[k], out);
      // The loop's own ++p steps over the last byte.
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
      // Other bytes from 0x80 up pass unchanged, so ordinary UTF-8 names stay readable.
      out->push_back(static_cast<char>(ch));
    }
  }
}

// Lines gathered and handed to the stream in large writes.
class Lines {
 public:
  // The spare room lets a row run past the chunk size before EndLine flushes, without the buffer
  // growing.
  explicit Lines(std::ostream& out) : m_out(out) { m_text.reserve(kChunk + 1024); }
  ~Lines() { Flush(); }
  Lines(const Lines&) = delete;
  Lines& operator=(const Lines&) = delete;

  // Flush empties this same string, so a reference taken once stays good for the whole report.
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
  row_texts::AppendAddress(address, text);
  text->push_back('\t');
  row_texts::AppendPort(row_texts::HostPort(port), text);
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
    // The name's address serves as the key: rows of one owner share one string in tables, which
    // outlives this map.
    auto it = escaped.find(&name);
    if (it == escaped.end()) it = escaped.emplace(&name, EscapeCell(name.c_str())).first;
    return it->second;
  };
  // Rows is 0 for a table that wasn't had, so its null pointer is never followed.
  for (int32_t i = 0; i < tables.Rows(false); ++i) {
    const MIB_UDPROW_EX& row = tables.Udp()->table[i];
    text.append(process(false, i)).append("\t").append(row_texts::kUdp).push_back('\t');
    AppendEndpoint(row.dwLocalAddr, row.dwLocalPort, &text);
    // Fills remote address, remote port and status, so a UDP row has seven fields like a TCP row.
    for (const char* cell : {row_texts::kUdpRemote, row_texts::kUdpRemote, row_texts::kUdpStatus}) {
      text.append("\t").append(cell);
    }
    lines.EndLine();
  }
  std::string states[13];
  for (int32_t i = 0; i < tables.Rows(true); ++i) {
    const MIB_TCPROW_EX& row = tables.Tcp()->table[i];
    text.append(process(true, i)).append("\t").append(row_texts::kTcp).push_back('\t');
    AppendEndpoint(row.dwLocalAddr, row.dwLocalPort, &text);
    text.push_back('\t');
    AppendEndpoint(row.dwRemoteAddr, row.dwRemotePort, &text);
    text.push_back('\t');
    std::string& state = states[row.dwState < 13 ? row.dwState : 0];
    // An empty slot is one not used yet; later rows in that state copy the escaped text.
    if (state.empty()) AppendEscaped(row_texts::StatusText(true, row.dwState).c_str(), &state);
    text.append(state);
    lines.EndLine();
  }
  return tables.Read();
}
