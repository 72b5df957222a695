// One snapshot of both endpoint tables as tab-separated text: a heading line,
// then the UDP rows and the TCP rows in table order, as the window lists them.
#pragma once

#include <ostream>
#include <string>

#include "snapshot/column_headings.h"

// Backslash and control characters in a cell come out as C-style escapes
// (\\, \t, \n, \xNN), so every row stays one line of seven fields; the
// bytes of bidirectional controls and zero-width characters come out as \xNN
// too, so that a terminal shows them rather than applies them.
std::string EscapeCell(const char* text);

// Requests both tables as the window does (TCP first) and writes the report
// with the texts the window's rows get. Each owner is named once, which
// gives the name every row of that owner gets. False when a table
// couldn't be had; the rows of the other one are written all the same.
bool WriteSnapshotReport(std::ostream& out);
