// Both endpoint tables as the window requests them (TCP first), held with the
// texts the window's rows get. Every row of one owner gets the same Process
// text while its table is the open one, so each owner is named once, in the
// order its rows first show it: after both tables were had, for both at once
// (the owner helper's names hold for one table, so with them per table).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/iphlpapi/iphlpapi.h"

class TableTexts {
 public:
  // Requests both tables.
  TableTexts();
  ~TableTexts();
  TableTexts(const TableTexts&) = delete;
  TableTexts& operator=(const TableTexts&) = delete;

  // Whether both tables were had.
  bool Read() const { return m_tcp != nullptr && m_udp != nullptr; }
  int32_t Rows(bool tcp) const;
  const MIB_TCPEXTABLE* Tcp() const { return m_tcp; }
  const MIB_UDPEXTABLE* Udp() const { return m_udp; }
  // The Process text of row i (row_texts.h makes the others).
  const std::string& Process(bool tcp, int32_t i) const;

 private:
  MIB_TCPEXTABLE* m_tcp = nullptr;
  MIB_UDPEXTABLE* m_udp = nullptr;
  // Owner -> Process text: [0] for both tables, or for TCP alone when the
  // tables were named apart ([1] for UDP).
  std::unordered_map<DWORD, std::string> m_names[2];
  bool m_namedApart = false;
};
