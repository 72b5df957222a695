// The seven column headings of the endpoint list, in column order: the
// window's list and every text form of a snapshot use these.
#pragma once

inline constexpr const char* kColumnHeadings[7] = {"Process",        "Protocol",    "Local Address", "Local Port",
                                                   "Remote Address", "Remote Port", "Status"};
