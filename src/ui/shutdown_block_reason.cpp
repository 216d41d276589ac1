#include "ui/shutdown_block_reason.hpp"

#include "platform/win32/system_library.hpp"
#include "rtl/wide.hpp"

namespace ui {

namespace {

using CreateReason = BOOL(WINAPI*)(HWND, LPCWSTR);
using DestroyReason = BOOL(WINAPI*)(HWND);

// user32 is loaded in every process with a window, so its handle is enough.
HMODULE User32() { return ::GetModuleHandleW(L"user32.dll"); }

}  // namespace

ShutdownBlockReason::ShutdownBlockReason(HWND window, const rtl::String& reason) : window_(window) {
  if (const auto create = win32::ProcAddress<CreateReason>(User32(), "ShutdownBlockReasonCreate"))
    created_ = create(window_, rtl::W(reason)) != FALSE;
}

ShutdownBlockReason::~ShutdownBlockReason() {
  if (!created_) return;
  if (const auto destroy =
          win32::ProcAddress<DestroyReason>(User32(), "ShutdownBlockReasonDestroy"))
    destroy(window_);
}

}  // namespace ui
