#include "tools/snapshot_report.h"

#include <charconv>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "platform/iphlpapi/iphlpapi.h"
#include "platform/kernel/kernel32.h"
#include "platform/linux/endpoint_inventory.h"
#include "platform/winsock/winsock.h"
#include "process/process_names.h"
#include "process/system_paths.h"
#include "snapshot/tcp_table.h"

const char* const kColumnHeadings[7] = {"Process", "Protocol", "Local Address", "Local Port",
                                        "Remote Address", "Remote Port", "Status"};

namespace {

void AppendEscaped(const char* text, std::string* out) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    unsigned char ch = *p;
    if (ch == '\\') {
      out->append("\\\\");
    } else if (ch == '\t') {
      out->append("\\t");
    } else if (ch == '\n') {
      out->append("\\n");
    } else if (ch < 0x20 || ch == 0x7f) {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02x", ch);
      out->append(buf);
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
  static constexpr size_t kChunk = 64 * 1024;
  std::ostream& m_out;
  std::string m_text;
};

// Texts that are digits and dots only, which need no escape.
void AppendAddress(DWORD address, std::string* out) {
  in_addr in;
  in.s_addr = address;
  out->append(inet_ntoa(in));
}

void AppendPort(DWORD port, std::string* out) {
  char text[8];
  const uint16_t value = ntohs(static_cast<uint16_t>(port & 0xFFFF));
  out->append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// A table as the IP helper hands it out, bound by name as the window binds it.
template <typename Table, typename Request>
Table* RequestTable(const char* exportName) {
  HMODULE module = LoadLibraryA(GetSystemLibraryPath("\\system32\\iphlpapi.dll"));
  if (module == NULL) return nullptr;
  auto request = reinterpret_cast<Request>(GetProcAddress(module, exportName));
  Table* table = NULL;
  if (request == NULL || request(&table, TRUE, GetProcessHeap(), 0, 2) != 0) table = NULL;
  FreeLibrary(module);
  return table;
}

// The escaped Process text of every owner in the table, asked while it is
// the open table. Every row of one owner gets the same name from it, so one
// question per owner, in the order the rows first show them, is enough.
template <typename Table>
std::unordered_map<DWORD, std::string> OwnerNames(const Table* table) {
  std::unordered_map<DWORD, std::string> names;
  std::vector<uint32_t> order;
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    if (names.emplace(table->table[i].dwProcessId, std::string()).second) order.push_back(table->table[i].dwProcessId);
  }
  platform::EndpointInventory::ExpectOwnerNames(order);
  for (uint32_t pid : order) AppendEscaped(GetProcessName(pid), &names[pid]);
  return names;
}

class HeapTable {
 public:
  explicit HeapTable(void* block) : m_block(block) {}
  ~HeapTable() {
    if (m_block != nullptr) HeapFree(GetProcessHeap(), 0, m_block);
  }
  HeapTable(const HeapTable&) = delete;
  HeapTable& operator=(const HeapTable&) = delete;

 private:
  void* m_block;
};

}  // namespace

std::string EscapeCell(const char* text) {
  std::string out;
  AppendEscaped(text, &out);
  return out;
}

bool WriteSnapshotReport(std::ostream& out) {
  auto* tcp = RequestTable<MIB_TCPEXTABLE, PFN_ALLOCATE_AND_GET_TCPEX_TABLE>("AllocateAndGetTcpExTableFromStack");
  HeapTable tcpBlock(tcp);
  std::unordered_map<DWORD, std::string> tcpNames;
  if (tcp != nullptr) tcpNames = OwnerNames(tcp);
  auto* udp = RequestTable<MIB_UDPEXTABLE, PFN_ALLOCATE_AND_GET_UDPEX_TABLE>("AllocateAndGetUdpExTableFromStack");
  HeapTable udpBlock(udp);
  std::unordered_map<DWORD, std::string> udpNames;
  if (udp != nullptr) udpNames = OwnerNames(udp);

  Lines lines(out);
  std::string& text = lines.Text();
  for (size_t k = 0; k < 7; ++k) text.append(k ? "\t" : "").append(kColumnHeadings[k]);
  lines.EndLine();
  for (DWORD i = 0; udp != nullptr && i < udp->dwNumEntries; ++i) {
    const MIB_UDPROW_EX& row = udp->table[i];
    text.append(udpNames[row.dwProcessId]).append("\tUDP\t");
    AppendAddress(row.dwLocalAddr, &text);
    text.push_back('\t');
    AppendPort(row.dwLocalPort, &text);
    text.append("\t*\t*\tLISTEN");
    lines.EndLine();
  }
  std::string states[13];
  for (DWORD i = 0; tcp != nullptr && i < tcp->dwNumEntries; ++i) {
    const MIB_TCPROW_EX& row = tcp->table[i];
    text.append(tcpNames[row.dwProcessId]).append("\tTCP\t");
    AppendAddress(row.dwLocalAddr, &text);
    text.push_back('\t');
    AppendPort(row.dwLocalPort, &text);
    text.push_back('\t');
    AppendAddress(row.dwRemoteAddr, &text);
    text.push_back('\t');
    AppendPort(row.dwRemotePort, &text);
    text.push_back('\t');
    std::string& state = states[row.dwState < 13 ? row.dwState : 0];
    if (state.empty()) AppendEscaped(CTCPTable::TcpStateName(row.dwState), &state);
    text.append(state);
    lines.EndLine();
  }
  return tcp != nullptr && udp != nullptr;
}
