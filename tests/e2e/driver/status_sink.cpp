#include "status_sink.hpp"

#include "platform/win32/unique_handle.hpp"
#include "status_hook.hpp"

namespace e2e {
namespace {

constexpr const wchar_t* kHookDll = L"kelbrin-driver-hook.dll";

// The hook DLL lies next to the driver; the updater loads it from this full path.
std::wstring HookDllPath() {
  std::wstring path(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(n);
  return path.substr(0, path.find_last_of(L"\\/") + 1) + kHookDll;
}

}  // namespace

StatusSink::StatusSink(EventLog& log) : log_(log) {
  win32::KernelHandle ready(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  HANDLE ready_handle = ready.get();
  thread_ = std::thread([this, ready_handle] { Run(ready_handle); });
  WaitForSingleObject(ready.get(), 10000);
}

StatusSink::~StatusSink() {
  if (hook_) UnhookWindowsHookEx(hook_);
  if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
  thread_.join();
  if (hook_module_) FreeLibrary(hook_module_);
}

DWORD StatusSink::Hook(DWORD thread_id) {
  if (!window_) return ERROR_INVALID_WINDOW_HANDLE;
  hook_module_ = LoadLibraryW(HookDllPath().c_str());
  if (!hook_module_) return GetLastError();
  auto proc = reinterpret_cast<HOOKPROC>(
      reinterpret_cast<void*>(GetProcAddress(hook_module_, "StatusHookProc")));
  if (!proc) return GetLastError();
  hook_ = SetWindowsHookExW(WH_CALLWNDPROC, proc, hook_module_, thread_id);
  return hook_ ? 0 : GetLastError();
}

bool StatusSink::Latest(std::wstring& text, double& ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  text = latest_;
  ms = latest_ms_;
  return latest_ms_ >= 0;
}

void StatusSink::Run(HANDLE ready) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kSinkClass;
  RegisterClassW(&window_class);
  // A hidden top-level window, not a message-only one: the hook finds it with FindWindowW.
  window_ = CreateWindowExW(0, kSinkClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                            window_class.hInstance, this);
  SetEvent(ready);
  if (!window_) return;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
}

LRESULT CALLBACK StatusSink::WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<StatusSink*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (message) {
    case WM_COPYDATA: {
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      if (self && data->dwData == kStatusTextCopy) {
        std::wstring text;
        if (data->lpData) {
          text.assign(static_cast<const wchar_t*>(data->lpData), data->cbData / sizeof(wchar_t));
        }
        self->log_.Write(JsonLine("shown").Add("text", text));
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->latest_ = text;
        self->latest_ms_ = self->log_.Ms();
      }
      return TRUE;
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace e2e
