#include "app/shell_start.hpp"

#include <objbase.h>
#include <shellapi.h>

#include "platform/win32/unique_handle.hpp"
#include "rtl/wide.hpp"

namespace app {

namespace {

struct Start {
  HWND owner;
  const wchar_t* path;
};

void Open(const Start& start) {
  ::ShellExecuteW(start.owner, L"open", start.path, L"", nullptr, SW_SHOWNORMAL);
}

// The shell's extensions may need a single-threaded apartment; this thread's is its own.
DWORD WINAPI OpenInApartment(void* parameter) {
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  Open(*static_cast<const Start*>(parameter));
  if (SUCCEEDED(com)) ::CoUninitialize();
  return 0;
}

}  // namespace

void OpenThroughShell(HWND owner, const rtl::String& path, const std::function<void()>& pending) {
  const Start start{owner, rtl::W(path)};
  win32::KernelHandle thread(
      ::CreateThread(nullptr, 0, OpenInApartment, const_cast<Start*>(&start), 0, nullptr));
  if (!thread) {
    Open(start);  // no thread to be had: started here, as before
    return;
  }
  const HANDLE handle = thread.get();
  for (;;) {
    pending();
    const DWORD woken = ::MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_ALLINPUT);
    if (woken == WAIT_OBJECT_0) return;
    if (woken == WAIT_FAILED) {
      ::WaitForSingleObject(handle, INFINITE);  // `start` must outlive the thread
      return;
    }
  }
}

}  // namespace app
