// The program's compiled resources (dialog templates, icons), parsed once.
// Internal to the layer.
#pragma once

#include "platform/res/res_file.h"

namespace platform::ui {

// Null when the resources can't be parsed. Alone in its file: test programs
// may link their own in its place.
const res::ResFile* ProgramResources();

}  // namespace platform::ui
