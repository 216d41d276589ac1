// The status hook: a WH_CALLWNDPROC hook that runs inside the updater's UI thread and hands
// every text set on the status panel (WM_SETTEXT) to the driver's sink window, synchronously,
// before the panel takes it. Polling the panel from outside can miss a text that is replaced
// within a few milliseconds; this sees each one, in order.
#include <windows.h>

#include "status_hook.hpp"
#include "support/win32/update_window.hpp"

extern "C" __declspec(dllexport) LRESULT CALLBACK
    StatusHookProc(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HC_ACTION) {
    const auto* msg = reinterpret_cast<const CWPSTRUCT*>(lparam);
    HWND form = nullptr;
    if (msg->message == WM_SETTEXT && msg->lParam && test_support::IsStatusPanel(msg->hwnd, form)) {
      if (HWND sink = FindWindowW(e2e::kSinkClass, e2e::SinkTitle(GetCurrentThreadId()).c_str())) {
        const auto* text = reinterpret_cast<const wchar_t*>(msg->lParam);
        COPYDATASTRUCT data{};
        data.dwData = e2e::kStatusTextCopy;
        data.cbData = static_cast<DWORD>(lstrlenW(text) * sizeof(wchar_t));
        data.lpData = const_cast<wchar_t*>(text);
        DWORD_PTR result = 0;
        SendMessageTimeoutW(sink, WM_COPYDATA, reinterpret_cast<WPARAM>(msg->hwnd),
                            reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 5000, &result);
      }
    }
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
