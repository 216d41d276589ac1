// Test support on Win32: the watching program's end of a hook that it places in the UI thread
// of another process (the e2e driver's status hook, the window probe's report hook). A hidden
// top-level window on a thread of its own, which the hook finds by its class and hands what
// it saw with WM_COPYDATA; and the hook's installation from a DLL next to the program.
#pragma once
#include <windows.h>

#include <functional>
#include <thread>

namespace test_support {

class HookSink {
 public:
  // Called on the sink's thread with each WM_COPYDATA the hook sends.
  using Receiver = std::function<void(const COPYDATASTRUCT& data)>;

  // The window, of class `windowClass`, is ready when this returns (or never came).
  HookSink(const wchar_t* windowClass, Receiver receive);
  HookSink(const HookSink&) = delete;
  HookSink& operator=(const HookSink&) = delete;
  // Unhooks, then closes the window and ends its thread.
  ~HookSink();

  // Hooks a thread of another process (started suspended, so that nothing passes unseen)
  // with the WH_CALLWNDPROC procedure `procName` of `dllName`, which lies next to this
  // program. Returns the Win32 error, 0 on success. The hook stays until the sink is destroyed.
  DWORD Hook(const wchar_t* dllName, const char* procName, DWORD threadId);

 private:
  void Run(const wchar_t* windowClass, HANDLE ready);
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  Receiver receive_;
  HWND window_ = nullptr;
  HMODULE hookModule_ = nullptr;
  HHOOK hook_ = nullptr;
  std::thread thread_;
};

}  // namespace test_support
