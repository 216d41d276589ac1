/*
 * Finds a window's DPI and the outer size that a client area needs, with functions looked up in
 * user32 at run time and fallbacks where they are missing.
 */
#include "ui/dpi.hpp"

#include "platform/win32/system_library.hpp"

namespace ui {

namespace {

// user32, for the per-monitor functions that older systems lack.
const win32::SystemLibrary& User32() {
  static const win32::SystemLibrary user32(L"user32.dll");
  return user32;
}

}  // namespace

UINT WindowDpi(HWND window) {
  using ForWindow = UINT(WINAPI*)(HWND);
  using ForSystem = UINT(WINAPI*)();
  static const auto forWindow = User32().Proc<ForWindow>("GetDpiForWindow");
  static const auto forSystem = User32().Proc<ForSystem>("GetDpiForSystem");
  UINT dpi = 0;
  if (forWindow && window) dpi = forWindow(window);
  // Also reached when GetDpiForWindow gives 0, as it does for an invalid window.
  if (dpi == 0 && forSystem) dpi = forSystem();
  return dpi ? dpi : kDesignDpi;
}

SIZE WindowSizeForClient(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, UINT dpi) {
  using Adjust = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  static const auto adjustForDpi = User32().Proc<Adjust>("AdjustWindowRectExForDpi");
  RECT r{0, 0, Scale(clientWidth, dpi), Scale(clientHeight, dpi)};
  if (!adjustForDpi || !adjustForDpi(&r, style, FALSE, exStyle, dpi))
    ::AdjustWindowRectEx(&r, style, FALSE, exStyle);
  // The adjustment moves left and top below zero by the frame's size, so the width is a
  // difference: 808 - (-8) = 816.
  return {r.right - r.left, r.bottom - r.top};
}

}  // namespace ui
