// Test seams of the window layer, in portlens_ui_seams, which only test
// programs link: it puts IsIconic, GetClientRect, DrawIcon and the program's
// resources of its own in place of the layer's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/types/window_types.h"

namespace platform::ui::seams {

// Back to the shipped state: no recorders or overrides.
void ResetAll();

// Until ResetAll, makes IsIconic(hwnd) true and GetClientRect(hwnd) give the size given.
void SetIconic(HWND hwnd, int clientWidth, int clientHeight);

// Sees every DrawIcon call (drawing still happens where a painter exists).
void SetDrawIconRecorder(std::function<void(HDC dc, int x, int y, HICON icon)> recorder);

// Reads resources from these bytes instead of the embedded ones (nullptr:
// back to the embedded ones). The bytes must outlive their use.
void SetResourceData(const uint8_t* data, size_t size);

}  // namespace platform::ui::seams
