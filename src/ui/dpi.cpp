#include "ui/dpi.hpp"

namespace ui {

namespace {

// user32 is always loaded by then; its newer functions may be missing.
template <typename F>
F User32Proc(const char* name) {
  HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
  return user32 ? reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(user32, name)))
                : nullptr;
}

}  // namespace

UINT WindowDpi(HWND window) {
  using ForWindow = UINT(WINAPI*)(HWND);
  using ForSystem = UINT(WINAPI*)();
  static const auto forWindow = User32Proc<ForWindow>("GetDpiForWindow");
  static const auto forSystem = User32Proc<ForSystem>("GetDpiForSystem");
  UINT dpi = 0;
  if (forWindow && window) dpi = forWindow(window);
  if (dpi == 0 && forSystem) dpi = forSystem();
  return dpi ? dpi : kDesignDpi;
}

SIZE WindowSizeForClient(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, UINT dpi) {
  using Adjust = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  static const auto adjustForDpi = User32Proc<Adjust>("AdjustWindowRectExForDpi");
  RECT r{0, 0, Scale(clientWidth, dpi), Scale(clientHeight, dpi)};
  if (!adjustForDpi || !adjustForDpi(&r, style, FALSE, exStyle, dpi))
    ::AdjustWindowRectEx(&r, style, FALSE, exStyle);
  return {r.right - r.left, r.bottom - r.top};
}

}  // namespace ui
