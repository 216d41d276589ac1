#include "report_sink.hpp"

#include <string>

namespace window_probe {

namespace {

// The hook DLL lies next to the probe; the updater loads it from this full path.
std::wstring HookDllPath() {
  std::wstring path(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(n);
  return path.substr(0, path.find_last_of(L"\\/") + 1) + L"kelbrin-window-hook.dll";
}

}  // namespace

ReportSink::ReportSink() {
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  thread_ = std::thread([this, ready] { Run(ready); });
  WaitForSingleObject(ready, 10000);
  CloseHandle(ready);
}

ReportSink::~ReportSink() {
  if (hook_) UnhookWindowsHookEx(hook_);
  if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
  thread_.join();
  if (hookModule_) FreeLibrary(hookModule_);
}

DWORD ReportSink::Hook(DWORD threadId) {
  if (!window_) return ERROR_INVALID_WINDOW_HANDLE;
  hookModule_ = LoadLibraryW(HookDllPath().c_str());
  if (!hookModule_) return GetLastError();
  auto proc = reinterpret_cast<HOOKPROC>(
      reinterpret_cast<void*>(GetProcAddress(hookModule_, "WindowProbeHookProc")));
  if (!proc) return GetLastError();
  hook_ = SetWindowsHookExW(WH_CALLWNDPROC, proc, hookModule_, threadId);
  return hook_ ? 0 : GetLastError();
}

std::optional<FirstTickReport> ReportSink::Report(ULONG_PTR kind) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = reports_.find(kind);
  if (found == reports_.end()) return std::nullopt;
  return found->second;
}

void ReportSink::Run(HANDLE ready) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kSinkClass;
  RegisterClassW(&windowClass);
  // Top-level and hidden, not message-only: the hook finds it with FindWindowW.
  window_ = CreateWindowExW(0, kSinkClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                            windowClass.hInstance, this);
  SetEvent(ready);
  if (!window_) return;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
}

LRESULT CALLBACK ReportSink::WindowProc(HWND window, UINT message, WPARAM wParam,
                                        LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<ReportSink*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_COPYDATA: {
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      if (self && data->cbData == sizeof(FirstTickReport)) {
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->reports_[data->dwData] = *static_cast<const FirstTickReport*>(data->lpData);
      }
      return TRUE;
    }
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace window_probe
