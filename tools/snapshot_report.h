// One snapshot of both endpoint tables as tab-separated text: a heading line,
// then the UDP rows and the TCP rows in table order, as the window lists them.
#pragma once

#include <ostream>
#include <string>

class CTCPTable;
class CUDPClass;

// The window's seven column headings.
extern const char* const kColumnHeadings[7];

// Backslash and control characters in a cell come out as C-style escapes
// (\\, \t, \n, \xNN), so every row stays one line of seven fields.
std::string EscapeCell(const char* text);

// Refreshes both tables, writes the report and releases the rows again.
void WriteSnapshotReport(CTCPTable& tcp, CUDPClass& udp, std::ostream& out);
