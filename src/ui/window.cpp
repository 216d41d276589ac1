/*
 * Ties a C++ object to a window and routes the window's messages to the virtual WndProc.
 * CreateHandle either uses a class of its own, whose windows Procedure binds at WM_NCCREATE, or
 * subclasses a window of a system class. Procedure then finds the object through GWLP_USERDATA,
 * and Default passes unhandled messages to the system class's procedure or to DefWindowProcW.
 */
#include "ui/window.hpp"

#include <exception>

#include "platform/win32/win32_error.hpp"
#include "rtl/exception.hpp"
#include "ui/application.hpp"

namespace ui {

TWindow::~TWindow() {
  // Derived parts are already gone here, so messages sent during destruction no longer reach their
  // overrides.
  if (handle_) ::DestroyWindow(handle_);
}

void TWindow::CreateHandle(const WindowClass& windowClass, DWORD style, DWORD exStyle, HWND parent,
                           int id, const wchar_t* text, int x, int y, int width, int height) {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  // For a child window this parameter carries the control's id, not a menu.
  HMENU menu = (style & WS_CHILD) ? reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)) : nullptr;
  if (windowClass.systemClass) {
    // Bound once created: the class's procedure sees WM_NCCREATE, ours everything after.
    HWND window = ::CreateWindowExW(exStyle, windowClass.name, text, style, x, y, width, height,
                                    parent, menu, instance, nullptr);
    if (!window) throw rtl::Exception(win32::SystemErrorText(::GetLastError()));
    // The handle and the user data are set before the procedure is swapped, so Procedure finds the
    // object from its first message on.
    handle_ = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    systemProcedure_ = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TWindow::Procedure)));
    return;
  }
  WNDCLASSEXW wc{};
  // Later windows of the same class name share the first one's background and icon.
  if (!::GetClassInfoExW(instance, windowClass.name, &wc)) {
    wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &TWindow::Procedure;
    wc.hInstance = instance;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = windowClass.background;
    wc.hIcon = windowClass.icon;
    wc.lpszClassName = windowClass.name;
    ::RegisterClassExW(&wc);
  }
  ::CreateWindowExW(exStyle, windowClass.name, text, style, x, y, width, height, parent, menu,
                    instance, this);
  // Procedure sets handle_ during WM_NCCREATE and clears it at WM_NCDESTROY, so null here means
  // that no window was left.
  if (!handle_) throw rtl::Exception(win32::SystemErrorText(::GetLastError()));
}

LRESULT TWindow::Default(UINT message, WPARAM wParam, LPARAM lParam) {
  return systemProcedure_ ? ::CallWindowProcW(systemProcedure_, handle_, message, wParam, lParam)
                          : ::DefWindowProcW(handle_, message, wParam, lParam);
}

LRESULT TWindow::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (systemProcedure_) return Default(message, wParam, lParam);
  // The default procedure keeps no font: answer WM_GETFONT with the one last set.
  switch (message) {
    case WM_SETFONT:
      font_ = reinterpret_cast<HFONT>(wParam);
      // The low word asks for an immediate redraw.
      if (LOWORD(lParam)) ::InvalidateRect(handle_, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(font_);
  }
  return Default(message, wParam, lParam);
}

LRESULT CALLBACK TWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  TWindow* self;
  if (message == WM_NCCREATE) {
    self = static_cast<TWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->handle_ = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  } else {
    self = reinterpret_cast<TWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  }
  // Some messages, such as WM_GETMINMAXINFO, can arrive before WM_NCCREATE has bound an object.
  if (!self) return ::DefWindowProcW(window, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    // Default still needs handle_, so the binding is cleared afterwards. WndProc overrides do not
    // see this message.
    const LRESULT result = self->Default(message, wParam, lParam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    self->handle_ = nullptr;
    return result;
  }
  try {
    return self->WndProc(message, wParam, lParam);
  } catch (...) {
    // The message is answered with 0 whatever it was; for WM_QUERYENDSESSION that means FALSE.
    Application.StoreException(std::current_exception());
    return 0;
  }
}

}  // namespace ui
