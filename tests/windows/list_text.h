// What a real list-view control holds, read with its own messages.
#pragma once

#include <string>

#include "platform/afx/afxwin.h"

namespace portlens_test {

inline int ListItemCount(CWnd& list) { return static_cast<int>(list.SendMessage(LVM_GETITEMCOUNT, 0, 0)); }

// The item index travels in the WPARAM, so the request only names the column and the buffer.
inline std::string ListItemText(CWnd& list, int item, int subItem) {
  std::string text(1024, '\0');
  LVITEMA request{};
  request.iSubItem = subItem;
  request.pszText = &text[0];
  request.cchTextMax = static_cast<int>(text.size());
  const LRESULT length =
      list.SendMessage(LVM_GETITEMTEXTA, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&request));
  // The message returns the number of characters copied without the ending null, so the buffer
  // shrinks to the text itself; 0 gives an empty string.
  text.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return text;
}

}  // namespace portlens_test
