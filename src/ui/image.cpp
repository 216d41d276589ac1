#include "ui/image.hpp"

#include <wincodec.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "platform/win32/com_ptr.hpp"
#include "platform/win32/gdi_guards.hpp"

namespace ui {

namespace {

using win32::ComPtr;

// Pixels as WIC's 32bppPBGRA gives them: blue, green, red and alpha, a byte each, the colours
// already multiplied by the alpha.
constexpr UINT kBytesPerPixel = 4;
constexpr size_t kAlpha = 3;  // the alpha's byte within a pixel
constexpr unsigned kOpaque = 255;

// The largest picture side decoded: far beyond any window, and small enough that the pixel
// buffer's size (side * side * kBytesPerPixel) cannot overflow.
constexpr UINT kLargestSide = 16384;

// The PNG resource `name` as 32-bit premultiplied BGRA rows, or false.
bool DecodePng(const wchar_t* name, std::vector<uint8_t>& pixels, UINT& width, UINT& height) {
  HMODULE module = ::GetModuleHandleW(nullptr);
  HRSRC resource = ::FindResourceW(module, name, RT_RCDATA);
  if (!resource) return false;
  HGLOBAL loaded = ::LoadResource(module, resource);
  const DWORD size = ::SizeofResource(module, resource);
  void* data = loaded ? ::LockResource(loaded) : nullptr;
  if (!data || size == 0) return false;

  ComPtr<IWICImagingFactory> factory;
  ComPtr<IWICStream> stream;
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  ComPtr<IWICFormatConverter> converter;
  if (FAILED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IWICImagingFactory, factory.PutVoid())) ||
      FAILED(factory->CreateStream(stream.Put())) ||
      FAILED(stream->InitializeFromMemory(static_cast<BYTE*>(data), size)) ||
      FAILED(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                              decoder.Put())) ||
      FAILED(decoder->GetFrame(0, frame.Put())) ||
      FAILED(factory->CreateFormatConverter(converter.Put())) ||
      FAILED(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppPBGRA,
                                   WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom)) ||
      FAILED(converter->GetSize(&width, &height)) || width == 0 || height == 0 ||
      width > kLargestSide || height > kLargestSide)
    return false;
  pixels.resize(size_t{width} * height * kBytesPerPixel);
  return SUCCEEDED(converter->CopyPixels(nullptr, width * kBytesPerPixel,
                                         static_cast<UINT>(pixels.size()), pixels.data()));
}

}  // namespace

const WindowClass& TImage::Class() const {
  static const WindowClass imageClass{L"TImage", nullptr, nullptr};
  return imageClass;
}

void TImage::Created() {
  std::vector<uint8_t> pixels;
  UINT width = 0, height = 0;
  if (!Design()->picture || !DecodePng(Design()->picture, pixels, width, height)) return;
  // Compose the alpha channel over the button face once, so painting is a plain stretch.
  const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
  const uint8_t background[3] = {GetBValue(face), GetGValue(face), GetRValue(face)};
  for (size_t i = 0; i < pixels.size(); i += kBytesPerPixel) {
    const unsigned inverse = kOpaque - pixels[i + kAlpha];
    for (size_t c = 0; c < kAlpha; ++c) {
      const unsigned under = (background[c] * inverse + kOpaque / 2) / kOpaque;  // rounded
      pixels[i + c] = static_cast<uint8_t>(pixels[i + c] + under);
    }
    pixels[i + kAlpha] = kOpaque;
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = static_cast<LONG>(width);
  info.bmiHeader.biHeight = -static_cast<LONG>(height);  // top-down rows, as WIC gives them
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = kBytesPerPixel * CHAR_BIT;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  picture_ = BitmapHandle(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!picture_ || !bits) {
    picture_.reset();
    return;
  }
  std::copy(pixels.begin(), pixels.end(), static_cast<uint8_t*>(bits));
  pictureSize_ = {static_cast<LONG>(width), static_cast<LONG>(height)};
}

void TImage::Paint(HDC dc) {
  RECT r;
  ::GetClientRect(Handle(), &r);
  if (!picture_) {
    ::FillRect(dc, &r, ::GetSysColorBrush(COLOR_BTNFACE));
    return;
  }
  const win32::MemoryDc source(::CreateCompatibleDC(dc));
  if (!source) return;
  const win32::SelectedObject selected(source.get(), picture_.get());
  ::SetStretchBltMode(dc, HALFTONE);
  ::SetBrushOrgEx(dc, 0, 0, nullptr);
  ::StretchBlt(dc, 0, 0, r.right, r.bottom, source.get(), 0, 0, pictureSize_.cx, pictureSize_.cy,
               SRCCOPY);
}

}  // namespace ui
