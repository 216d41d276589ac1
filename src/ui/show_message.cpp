/*
 * Shows a modal text with an OK button, as a task dialog if possible and through MessageBoxW if
 * not. The wanted position travels to the task dialog's callback in a Placement, and Place moves
 * the dialog from there. The fallback takes no position, so x and y have no effect on it.
 */
#include "ui/show_message.hpp"

#include <windows.h>
#include <commctrl.h>

#include "platform/win32/system_library.hpp"
#include "rtl/wide.hpp"
#include "ui/application.hpp"
#include "ui/form.hpp"

namespace ui {

namespace {

using TaskDialogIndirectFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

struct Placement {
  HWND anchor;  // the window whose monitor the box is centred on
  int x, y;
};

void Place(HWND dialog, const Placement& where) {
  RECT box;
  ::GetWindowRect(dialog, &box);
  const int width = box.right - box.left, height = box.bottom - box.top;
  int x = where.x, y = where.y;
  // Only the pair means centring: -1, 200 is taken as a real position.
  if (x == -1 && y == -1) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    HMONITOR handle = where.anchor ? ::MonitorFromWindow(where.anchor, MONITOR_DEFAULTTONEAREST)
                                   : ::MonitorFromWindow(dialog, MONITOR_DEFAULTTONEAREST);
    // On failure the dialog stays where the system put it.
    if (!::GetMonitorInfoW(handle, &monitor)) return;
    const RECT& work = monitor.rcWork;
    // A box 400 wide on a work area from -1920 to 0 gets x = -1920 + (1920 - 400) / 2 = -1160.
    x = work.left + (work.right - work.left - width) / 2;
    y = work.top + (work.bottom - work.top - height) / 2;
  }
  ::SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HRESULT CALLBACK TaskDialogEvents(HWND dialog, UINT notification, WPARAM, LPARAM, LONG_PTR data) {
  // This notification comes when the dialog has its size but is not yet displayed, so the user
  // does not see it jump.
  if (notification == TDN_CREATED) Place(dialog, *reinterpret_cast<const Placement*>(data));
  return S_OK;
}

}  // namespace

void ShowMessagePos(const rtl::String& text, int x, int y) {
  HWND owner = Application.MainForm() ? Application.MainForm()->Handle() : nullptr;
  const rtl::String title = Application.Title();

  // Only version 6 of the common controls has task dialogs.
  static const win32::SystemLibrary comctl32(L"comctl32.dll");
  // Looked up once; the static library object keeps the DLL loaded, and so the pointer valid,
  // between calls.
  static const auto taskDialogIndirect = comctl32.Proc<TaskDialogIndirectFn>("TaskDialogIndirect");
  if (taskDialogIndirect) {
    // The configuration points into this local and the two strings. That holds because the call
    // returns only after the dialog has closed.
    Placement where{owner, x, y};
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = owner;
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;  // the close box ends it too
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.nDefaultButton = IDOK;
    config.pszWindowTitle = rtl::W(title);
    config.pszContent = rtl::W(text);
    config.pfCallback = &TaskDialogEvents;
    config.lpCallbackData = reinterpret_cast<LONG_PTR>(&where);
    int pressed = 0;
    // A failed call falls through, so the user still gets the message.
    if (SUCCEEDED(taskDialogIndirect(&config, &pressed, nullptr, nullptr))) return;
  }
  ::MessageBoxW(owner, rtl::W(text), rtl::W(title), MB_OK);
}

}  // namespace ui
