// Reads the dialog's connection list and checks that every item is a
// well-formed row: UDP items first, then TCP items, each cell in its shape.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/user/winuser.h"

namespace soak {

using ListRow = std::vector<std::string>;  // seven cells

std::vector<ListRow> ReadList(HWND list);

// Empty when the row is well-formed, else what is wrong with it. afterTcp:
// a TCP row came before this one.
std::string RowProblem(const ListRow& row, bool afterTcp);

// Names the churn gives its exec'd copies, as the list should show them.
class HostileNameMatcher {
 public:
  HostileNameMatcher();
  // Which hostile name a process cell shows, or "" for none. The deleted
  // copies, named after their pids, share one label, so that the labels
  // seen in a run stay few.
  std::string Label(const std::string& process) const;

 private:
  std::set<std::string> m_names;
};

// A cell as one printable line (backslash escapes for control and non-ASCII
// bytes).
std::string Printable(const std::string& text);

}  // namespace soak
