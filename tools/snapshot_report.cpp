#include "tools/snapshot_report.h"

#include <cstdio>
#include <cstring>

#include "snapshot/tcp_table.h"
#include "snapshot/udp_class.h"

namespace {

const char* const kHeadings[] = {"Process", "Protocol", "Local Address", "Local Port",
                                 "Remote Address", "Remote Port", "Status"};

const char kHelp[] =
    "Usage: portlens-snapshot [--help]\n"
    "\n"
    "Prints one snapshot of the machine's IPv4 TCP and UDP endpoints with the\n"
    "name of the process that owns each, exactly as the PortLens window lists\n"
    "them: a heading line, then UDP rows and TCP rows in table order, seven\n"
    "tab-separated fields per line. Backslashes and control characters in a\n"
    "field are written as \\\\, \\t, \\n or \\xNN so that each row is one line.\n"
    "\n"
    "Owners of other users' sockets show as \"Unknown\" unless the command runs\n"
    "with the privilege to read their /proc entries (root, or CAP_SYS_PTRACE\n"
    "and CAP_DAC_READ_SEARCH).\n";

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
  for (size_t k = 0; k < 7; ++k) out << (k ? "\t" : "") << kHeadings[k];
  out << '\n';
  for (int32_t i = 0; i < udp.m_nRows; ++i) WriteRow(udp.m_pRows[i], out);
  for (int32_t i = 0; i < tcp.m_nRows; ++i) WriteRow(tcp.m_pRows[i], out);
  tcp.ReleaseRows();
  udp.ReleaseRows();
}

int RunSnapshotCommand(int argc, char** argv, std::ostream& out, std::ostream& err) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      out << kHelp;
      return 0;
    }
    err << "portlens-snapshot: unknown argument '" << EscapeCell(argv[i]) << "' (try --help)\n";
    return 2;
  }
  CTCPTable tcp;
  CUDPClass udp;
  WriteSnapshotReport(tcp, udp, out);
  out.flush();
  return out ? 0 : 1;
}
