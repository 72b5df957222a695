#include "tools/snapshot_report.h"

#include <cstdio>

#include "snapshot/tcp_table.h"
#include "snapshot/udp_class.h"

const char* const kColumnHeadings[7] = {"Process", "Protocol", "Local Address", "Local Port",
                                        "Remote Address", "Remote Port", "Status"};

namespace {

void WriteRow(const CEndpointRow& row, std::ostream& out) {
  const CString* cells[] = {&row.m_strProcess,       &row.m_strProtocol,   &row.m_strLocalAddress,
                            &row.m_strLocalPort,     &row.m_strRemoteAddress, &row.m_strRemotePort,
                            &row.m_strStatus};
  for (size_t k = 0; k < 7; ++k) {
    if (k) out << '\t';
    out << EscapeCell(*cells[k]);
  }
  out << '\n';
}

}  // namespace

std::string EscapeCell(const char* text) {
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    unsigned char ch = *p;
    if (ch == '\\') {
      out += "\\\\";
    } else if (ch == '\t') {
      out += "\\t";
    } else if (ch == '\n') {
      out += "\\n";
    } else if (ch < 0x20 || ch == 0x7f) {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02x", ch);
      out += buf;
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out;
}

void WriteSnapshotReport(CTCPTable& tcp, CUDPClass& udp, std::ostream& out) {
  tcp.Refresh();
  udp.Refresh();
  for (size_t k = 0; k < 7; ++k) out << (k ? "\t" : "") << kColumnHeadings[k];
  out << '\n';
  for (int32_t i = 0; i < udp.m_nRows; ++i) WriteRow(udp.m_pRows[i], out);
  for (int32_t i = 0; i < tcp.m_nRows; ++i) WriteRow(tcp.m_pRows[i], out);
  tcp.ReleaseRows();
  udp.ReleaseRows();
}
