// Reading another process's windows: finding them, reading their texts without hanging on a
// busy program, describing a message box, pressing its OK button.
#pragma once
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace e2e {

// The first top-level window of the class that belongs to the process, or null.
HWND FindProcessWindow(DWORD pid, const wchar_t* window_class);

// Every visible top-level dialog (#32770) of the process.
std::vector<HWND> FindProcessDialogs(DWORD pid);

// WM_GETTEXT sent to the window's thread; nothing when it did not answer within timeout_ms.
std::optional<std::wstring> ReadText(HWND hwnd, UINT timeout_ms);

std::wstring ClassOf(HWND hwnd);

struct ChildWindow {
  std::wstring window_class;
  int id = 0;
  bool visible = false;
  std::wstring text;
};

// All descendants in the order the system lists them.
std::vector<ChildWindow> DescribeChildren(HWND parent);

// Presses the dialog's OK button: a click on a Button of ID IDOK where there is one (message
// boxes, and task dialogs under Wine), otherwise the task dialog's own click message. Returns
// how it was done.
std::wstring PressOk(HWND dialog);

}  // namespace e2e
