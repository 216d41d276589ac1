// Scope guards for GDI state: the paint DC of WM_PAINT, an object selected into a DC (the old
// one is put back), and a memory DC. Each undoes its call on every way out of the scope.
#pragma once
#include <windows.h>

#include "platform/win32/unique_handle.hpp"

namespace win32 {

// BeginPaint ... EndPaint.
class PaintDc {
 public:
  explicit PaintDc(HWND window) : window_(window), dc_(::BeginPaint(window, &paint_)) {}
  PaintDc(const PaintDc&) = delete;
  PaintDc& operator=(const PaintDc&) = delete;
  ~PaintDc() { ::EndPaint(window_, &paint_); }
  HDC get() const { return dc_; }

 private:
  HWND window_;
  PAINTSTRUCT paint_{};
  HDC dc_;
};

// SelectObject(dc, object) ... SelectObject(dc, old).
class SelectedObject {
 public:
  SelectedObject(HDC dc, HGDIOBJ object) : dc_(dc), old_(::SelectObject(dc, object)) {}
  SelectedObject(const SelectedObject&) = delete;
  SelectedObject& operator=(const SelectedObject&) = delete;
  ~SelectedObject() {
    if (old_ && old_ != HGDI_ERROR) ::SelectObject(dc_, old_);
  }

 private:
  HDC dc_;
  HGDIOBJ old_;
};

inline void DeleteDcHandle(HDC dc) { ::DeleteDC(dc); }
// A DC of CreateCompatibleDC.
using MemoryDc = UniqueHandle<HDC, DeleteDcHandle>;

}  // namespace win32
