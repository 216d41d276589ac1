// A picture control: a PNG stored as an RCDATA resource, decoded once with WIC and drawn
// stretched to the control's client area without keeping its proportions. When the resource
// is missing or cannot be decoded, nothing is drawn over the button face.
#pragma once
#include "ui/control.hpp"

namespace ui {

inline void DeleteBitmapHandle(HBITMAP bitmap) { ::DeleteObject(bitmap); }
using BitmapHandle = win32::UniqueHandle<HBITMAP, DeleteBitmapHandle>;

class TImage : public TControl {
 protected:
  const WindowClass& Class() const override;
  void Created() override;
  void Paint(HDC dc) override;

 private:
  BitmapHandle picture_;  // composed over the button face, at the picture's own size
  SIZE pictureSize_{};
};

}  // namespace ui
