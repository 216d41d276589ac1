// Pixels per inch of a window and the scaling of design sizes (laid out at 96 DPI) to it.
// The per-monitor functions are looked up at run time: older systems do not have them.
#pragma once
#include <windows.h>

namespace ui {

constexpr UINT kDesignDpi = 96;

inline int Scale(int value, UINT dpi) { return ::MulDiv(value, static_cast<int>(dpi), kDesignDpi); }

// The DPI of the monitor the window is on, or of the system, or 96.
UINT WindowDpi(HWND window);

// The outer size of a window whose client area is `clientWidth` × `clientHeight` pixels.
SIZE WindowSizeForClient(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, UINT dpi);

}  // namespace ui
