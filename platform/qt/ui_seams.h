// Test seams of the window layer. The shipped program calls none of these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/types/window_types.h"

namespace platform::ui::seams {

// Back to the shipped state: no recorders, presenters or overrides.
void ResetAll();

// Replaces the help message box; receives the caption and the text.
void SetHelpPresenter(std::function<void(const char* caption, const char* text)> presenter);

// Makes IsIconic(hwnd) true and GetClientRect(hwnd) give the size given.
void SetIconic(HWND hwnd, int clientWidth, int clientHeight);

// Sees every DrawIcon call (drawing still happens where a painter exists).
void SetDrawIconRecorder(std::function<void(HDC dc, int x, int y, HICON icon)> recorder);

// Reads resources from these bytes instead of the embedded ones (nullptr:
// back to the embedded ones). The bytes must outlive their use.
void SetResourceData(const uint8_t* data, size_t size);

}  // namespace platform::ui::seams
