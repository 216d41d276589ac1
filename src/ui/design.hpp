// A window's stored design: the properties of the form and of each control, at 96 DPI.
// The window is fixed-size, so docked controls are given by the bounds their alignment
// resolves to. Designs are written with named fields (designated initialisers, C++20), each
// field left out taking the default given here.
#pragma once
#include <windows.h>

namespace ui {

struct FontDesign {
  const wchar_t* name = nullptr;
  int height = 0;  // character height in pixels at 96 DPI
  bool bold = false;
};

struct ControlDesign {
  int id = 0;  // the control's ID (GetDlgCtrlID)
  int left = 0, top = 0, width = 0, height = 0;
  const char16_t* caption = nullptr;  // panels: the text shown; null for none
  FontDesign font;
  const wchar_t* picture = nullptr;  // images: name of the PNG's RCDATA resource
  bool hidden = false;               // not shown until the program shows it
};

struct FormDesign {
  const wchar_t* className = nullptr;
  const char16_t* caption = nullptr;
  int clientWidth = 0, clientHeight = 0;
  DWORD style = 0;
  FontDesign font;
};

}  // namespace ui
