// A window's stored design: the properties of the form and of each control, at 96 DPI.
// The window is fixed-size, so docked controls are given by the bounds their alignment
// resolves to.
#pragma once
#include <windows.h>

namespace ui {

struct FontDesign {
  const wchar_t* name;
  int height;  // character height in pixels at 96 DPI
  bool bold;
};

struct ControlDesign {
  int id;  // the control's ID (GetDlgCtrlID)
  int left, top, width, height;
  const char16_t* caption;  // panels: the text shown; null for none
  FontDesign font;
  const wchar_t* picture;   // images: name of the PNG's RCDATA resource
  bool hidden = false;      // not shown until the program shows it
};

struct FormDesign {
  const wchar_t* className;
  const char16_t* caption;
  int clientWidth, clientHeight;
  DWORD style;
  FontDesign font;
};

}  // namespace ui
