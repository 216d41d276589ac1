// The window behind every class of this layer that needs one (forms and controls, and the
// hidden windows of the timer and of the application's termination request): registers the
// window class once per class name, binds `this` at WM_NCCREATE and forwards messages to a virtual
// handler. No exception crosses the window procedure: it is stored in the application object and
// reported once the dispatch has returned.
#pragma once
#include <windows.h>

namespace ui {

struct WindowClass {
  const wchar_t* name;
  HBRUSH background;  // null: the window paints its whole area itself
  HICON icon;
  // A class the system or a system library registered (a common control): its own procedure
  // handles what WndProc passes on.
  bool systemClass = false;
};

class TWindow {
 public:
  TWindow(const TWindow&) = delete;
  TWindow& operator=(const TWindow&) = delete;
  virtual ~TWindow();

  HWND Handle() const { return handle_; }

 protected:
  TWindow() = default;
  void CreateHandle(const WindowClass& windowClass, DWORD style, DWORD exStyle, HWND parent, int id,
                    const wchar_t* text, int x, int y, int width, int height);
  virtual LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Default(UINT message, WPARAM wParam, LPARAM lParam);
  HWND handle_ = nullptr;
  WNDPROC systemProcedure_ = nullptr;  // a system class's own procedure
  HFONT font_ = nullptr;               // not owned
};

}  // namespace ui
