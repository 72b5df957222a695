// The program's compiled resources (dialog templates, icons), parsed once.
// Internal to the layer.
#pragma once

#include "platform/res/res_file.h"

namespace platform::ui {

// Null when the resources can't be parsed. Parsed again after the test seams
// point them at other bytes.
const res::ResFile* ProgramResources();

}  // namespace platform::ui
