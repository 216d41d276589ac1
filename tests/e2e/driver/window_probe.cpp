/*
 * Finds another process's windows by process ID, reads their classes and texts, and presses OK on
 * a dialog. The enumerations hand their collector to the callback through the LPARAM. Text reads
 * have a time limit and the press is posted, not sent, so a busy target cannot hold the caller for
 * good.
 */
#include "window_probe.hpp"

#include <commctrl.h>

#include "support/win32/update_window.hpp"

namespace e2e {
namespace {

struct DialogSearch {
  DWORD pid;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectDialog(HWND hwnd, LPARAM param) {
  auto* search = reinterpret_cast<DialogSearch*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid == search->pid && IsWindowVisible(hwnd) && ClassOf(hwnd) == L"#32770") {
    search->found.push_back(hwnd);
  }
  // TRUE keeps the enumeration going, so one process can yield several dialogs.
  return TRUE;
}

BOOL CALLBACK CollectChild(HWND hwnd, LPARAM param) {
  auto* children = reinterpret_cast<std::vector<ChildWindow>*>(param);
  ChildWindow child;
  child.window_class = ClassOf(hwnd);
  child.id = GetDlgCtrlID(hwnd);
  child.visible = IsWindowVisible(hwnd) != FALSE;
  // Each silent child can cost half a second, and its text then looks the same as an empty one.
  child.text = ReadText(hwnd, 500).value_or(L"");
  children->push_back(std::move(child));
  return TRUE;
}

}  // namespace

HWND FindProcessWindow(DWORD pid, const wchar_t* window_class) {
  HWND hwnd = nullptr;
  // Bounded: there are never many windows of one class on the test desktop.
  for (int i = 0; i < 1000; ++i) {
    // Passing the previous match makes the search resume after it, which steps over windows of the
    // same class in other processes.
    hwnd = FindWindowExW(nullptr, hwnd, window_class, nullptr);
    if (!hwnd) return nullptr;
    DWORD owner = 0;
    GetWindowThreadProcessId(hwnd, &owner);
    if (owner == pid) return hwnd;
  }
  return nullptr;
}

std::vector<HWND> FindProcessDialogs(DWORD pid) {
  DialogSearch search{pid, {}};
  EnumWindows(CollectDialog, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::optional<std::wstring> ReadText(HWND hwnd, UINT timeout_ms) {
  wchar_t buffer[4096];
  DWORD_PTR length = 0;
  // No SMTO_ABORTIFHUNG: a program that is busy for seconds (a download, a pause) is not hung
  // for our purpose, and its answer when it next processes messages is the point.
  if (!SendMessageTimeoutW(hwnd, WM_GETTEXT, sizeof buffer / sizeof buffer[0],
                           reinterpret_cast<LPARAM>(buffer), SMTO_NORMAL, timeout_ms, &length)) {
    return std::nullopt;
  }
  // Keeps the length inside the buffer with room for the terminator: an answer of 4096 or more
  // becomes 4095.
  if (length >= sizeof buffer / sizeof buffer[0]) length = sizeof buffer / sizeof buffer[0] - 1;
  return std::wstring(buffer, length);
}

std::wstring ClassOf(HWND hwnd) {
  wchar_t name[256];
  int n = GetClassNameW(hwnd, name, 256);
  return std::wstring(name, n > 0 ? n : 0);
}

std::vector<ChildWindow> DescribeChildren(HWND parent) {
  std::vector<ChildWindow> children;
  EnumChildWindows(parent, CollectChild, reinterpret_cast<LPARAM>(&children));
  return children;
}

std::wstring PressOk(HWND dialog) {
  HWND ok = test_support::FindDescendant(dialog, IDOK);
  if (ok && ClassOf(ok) == L"Button") {
    // Mimics the notification a clicked button sends its parent: ID and code in wParam, the
    // button's handle in lParam. The returned text names the way used, not whether the dialog
    // closed.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(ok));
    return L"WM_COMMAND IDOK";
  }
  PostMessageW(dialog, TDM_CLICK_BUTTON, IDOK, 0);
  return L"TDM_CLICK_BUTTON";
}

}  // namespace e2e
