/*
 * Receives WM_COPYDATA in a hidden window on a separate thread and installs a message hook from a
 * DLL into a given thread. The constructor starts the thread and waits up to ten seconds for the
 * event that Run sets after storing window_, which Hook and the destructor then read from the
 * caller's side. What arrives goes from WindowProc straight to the receiver.
 */
#include "hook_sink.hpp"

#include <string>
#include <utility>

#include "platform/win32/unique_handle.hpp"

namespace test_support {
namespace {

// The updater loads the hook DLL from this full path.
std::wstring NextToProgram(const wchar_t* name) {
  std::wstring path(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(n);
  // For C:\t\probe.exe the last separator is at 4, so five characters, C:\t\, stay. Without a
  // separator, npos + 1 is 0 and the name stands alone.
  return path.substr(0, path.find_last_of(L"\\/") + 1) + name;
}

}  // namespace

HookSink::HookSink(const wchar_t* windowClass, Receiver receive) : receive_(std::move(receive)) {
  win32::KernelHandle ready(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  HANDLE readyHandle = ready.get();
  thread_ = std::thread([this, windowClass, readyHandle] { Run(windowClass, readyHandle); });
  WaitForSingleObject(ready.get(), 10000);
}

HookSink::~HookSink() {
  if (hook_) UnhookWindowsHookEx(hook_);
  // Only the window's own thread may destroy it, so the close is posted: WM_CLOSE destroys,
  // WM_DESTROY posts the quit, the loop ends and join returns.
  if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
  thread_.join();
  // Freed after the unhooking, because the hook procedure lies in this module.
  if (hookModule_) FreeLibrary(hookModule_);
}

DWORD HookSink::Hook(const wchar_t* dllName, const char* procName, DWORD threadId) {
  if (!window_) return ERROR_INVALID_WINDOW_HANDLE;
  hookModule_ = LoadLibraryW(NextToProgram(dllName).c_str());
  if (!hookModule_) return GetLastError();
  auto proc =
      reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(hookModule_, procName)));
  if (!proc) return GetLastError();
  hook_ = SetWindowsHookExW(WH_CALLWNDPROC, proc, hookModule_, threadId);
  return hook_ ? 0 : GetLastError();
}

void HookSink::Run(const wchar_t* windowClass, HANDLE ready) {
  WNDCLASSW registered{};
  registered.lpfnWndProc = WindowProc;
  registered.hInstance = GetModuleHandleW(nullptr);
  registered.lpszClassName = windowClass;
  RegisterClassW(&registered);
  // Top-level and hidden, not message-only: the hook finds it with FindWindowW.
  window_ = CreateWindowExW(0, windowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                            registered.hInstance, this);
  SetEvent(ready);
  if (!window_) return;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
}

LRESULT CALLBACK HookSink::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  // Null for messages that arrive before WM_NCCREATE has stored the pointer.
  auto* self = reinterpret_cast<HookSink*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_COPYDATA:
      // The data is valid only during this call; a receiver must copy what it keeps.
      if (self) self->receive_(*reinterpret_cast<const COPYDATASTRUCT*>(lParam));
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace test_support
