#pragma once
// The compiled resource file (.res) built from ui/res/portlens.rc and linked
// into the program by the library portlens_res_blob. Parse it with
// ResFile::Parse; the bytes live for the whole process.

#include "platform/res/byte_span.h"

namespace platform::res {

ByteSpan EmbeddedResources();

}  // namespace platform::res
