// The programs' resources as Windows itself reads them: the loader's resource lookup, the
// icon loader, the version API and the imaging component, on the probe and on Kelbrin.exe.
#include <gtest/gtest.h>
#include <wincodec.h>
#include <windows.h>
#include <wrl/client.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/unique_handle.hpp"
#include "program_paths.hpp"

namespace {

using Microsoft::WRL::ComPtr;

// UniqueHandle takes its closing function as a template argument; these wrappers give it plain
// functions without the API's return value.
inline void CloseModule(HMODULE h) { ::FreeLibrary(h); }
using ModuleHandle = win32::UniqueHandle<HMODULE, CloseModule>;
inline void CloseIcon(HICON h) { ::DestroyIcon(h); }
using IconHandle = win32::UniqueHandle<HICON, CloseIcon>;
inline void CloseBitmap(HBITMAP h) { ::DeleteObject(h); }
using BitmapHandle = win32::UniqueHandle<HBITMAP, CloseBitmap>;

// One single-threaded COM apartment for the scope of a test.
struct ComApartment {
  // S_FALSE, for a thread already initialised, also counts as success and also needs its
  // CoUninitialize. Only a failed call must not be balanced.
  HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ~ComApartment() {
    if (SUCCEEDED(result)) CoUninitialize();
  }
};

// The folder of this test program, where the probe is built too.
std::wstring TestFolder() {
  std::wstring path(MAX_PATH * 2, L'\0');
  // The call returns the length without the terminator, so resizing drops the unused tail.
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  // Keeps the trailing backslash so that callers can append a relative path directly:
  // C:\t\tests.exe gives C:\t\.
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

struct Program {
  const char* name;
  const wchar_t* path;  // relative to this test's folder, either slash between names
};

// GoogleTest finds this by argument-dependent lookup and shows the name instead of the structure's
// raw bytes.
void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

// Without KELBRIN_EXE defined, the suite runs on the probe alone.
constexpr Program kPrograms[] = {
    {"probe", L"pe_probe.exe"},
#ifdef KELBRIN_EXE
    {"Kelbrin", KELBRIN_EXE},
#endif
};

// Runs each of its tests once per entry of kPrograms. SetUp maps the program as data, so none of
// its code runs and its imports are not resolved; a failed load there skips the test body.
class ProgramResources : public testing::TestWithParam<Program> {
 protected:
  void SetUp() override {
    path_ = TestFolder() + GetParam().path;
    // LoadLibraryExW wants backslashes in a path, while a configured path may hold forward
    // slashes.
    for (wchar_t& c : path_) c = c == L'/' ? L'\\' : c;
    module_ = ModuleHandle(LoadLibraryExW(
        path_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    ASSERT_TRUE(module_) << "cannot load resources of the program, error " << GetLastError();
  }

  // The bytes of one resource, empty when it is missing.
  std::vector<unsigned char> Resource(const wchar_t* name, const wchar_t* type) const {
    HRSRC found = FindResourceW(module_.get(), name, type);
    if (!found) return {};
    HGLOBAL loaded = LoadResource(module_.get(), found);
    auto* bytes = static_cast<const unsigned char*>(LockResource(loaded));
    // Copies the bytes, so the result does not depend on the module staying loaded.
    return {bytes, bytes + SizeofResource(module_.get(), found)};
  }

  // The version API takes this file path; the resource and icon calls take the module.
  std::wstring path_;
  ModuleHandle module_;
};

// The loader looks for a process's manifest under this ID, so the right text under another ID
// would have no effect. Only two substrings are checked here, not the XML.
TEST_P(ProgramResources, ManifestIsResourceOneOfItsType) {
  auto manifest = Resource(CREATEPROCESS_MANIFEST_RESOURCE_ID, RT_MANIFEST);
  std::string text(manifest.begin(), manifest.end());
  EXPECT_NE(text.find("PerMonitorV2"), std::string::npos);
  EXPECT_NE(text.find("Microsoft.Windows.Common-Controls"), std::string::npos);
}

TEST_P(ProgramResources, MainIconLoadsAt48PixelsWithItsOwnAlpha) {
  // Loaded without LR_SHARED, so the icon belongs to the test and must be destroyed.
  IconHandle icon(static_cast<HICON>(
      LoadImageW(module_.get(), L"MAINICON", IMAGE_ICON, 48, 48, LR_DEFAULTCOLOR)));
  ASSERT_TRUE(icon);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon.get(), &info));
  // GetIconInfo creates both bitmaps for the caller, so the mask needs an owner too although the
  // test never reads it.
  BitmapHandle colour(info.hbmColor), mask(info.hbmMask);
  BITMAP bitmap{};
  ASSERT_TRUE(GetObjectW(colour.get(), sizeof bitmap, &bitmap));
  EXPECT_EQ(bitmap.bmWidth, 48);
  EXPECT_EQ(bitmap.bmHeight, 48);

  // The corners of the icon are transparent and its middle opaque.
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  format.bmiHeader.biWidth = 48;
  format.bmiHeader.biHeight = -48;  // top-down
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  // At 32 bits a pixel the rows need no padding, so 48 * 48 * 4 = 9216 bytes hold the whole image.
  std::vector<unsigned char> pixels(48 * 48 * 4);
  HDC screen = GetDC(nullptr);
  int rows = GetDIBits(screen, colour.get(), 0, 48, pixels.data(), &format, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  ASSERT_EQ(rows, 48);
  // Pixels are stored as blue, green, red, alpha, hence the + 3. For (24, 24) the index is (24 *
  // 48 + 24) * 4 + 3 = 4707.
  auto alpha = [&](int x, int y) { return pixels[(y * 48 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(24, 24), 255);
}

TEST_P(ProgramResources, VersionRecordReadsBackThroughTheVersionApi) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path_.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<unsigned char> record(size);
  ASSERT_TRUE(GetFileVersionInfoW(path_.c_str(), 0, size, record.data()));

  // VerQueryValueW points this into record rather than copying, so record must outlive each use of
  // it.
  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(record.data(), L"\\", &value, &length));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  // Each half packs two 16-bit numbers, the higher first: 0x00010000 is 1.0, and with a low half
  // of 0 the version is 1.0.0.0.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);

  ASSERT_TRUE(VerQueryValueW(record.data(), L"\\VarFileInfo\\Translation", &value, &length));
  // Four bytes are exactly one pair of language and code page. The same two values, written in
  // hex, form the 041604B0 block name queried below.
  ASSERT_EQ(length, 4u);
  const auto* language = static_cast<const WORD*>(value);
  EXPECT_EQ(language[0], 0x0416);
  EXPECT_EQ(language[1], 0x04B0);

  const std::pair<const wchar_t*, const wchar_t*> strings[] = {{L"FileDescription", L"Kelbrin"},
                                                               {L"FileVersion", L"1.0.0.0"},
                                                               {L"ProductName", L"Kelbrin"},
                                                               {L"ProductVersion", L"1.0.0.0"}};
  for (auto [name, expected] : strings) {
    std::wstring query = std::wstring(L"\\StringFileInfo\\041604B0\\") + name;
    ASSERT_TRUE(VerQueryValueW(record.data(), query.c_str(), &value, &length)) << name;
    EXPECT_STREQ(static_cast<const wchar_t*>(value), expected);
  }
}

// Declaration order matters here: png comes first because the WIC stream reads its memory in
// place, and the apartment comes before the inner block so that the COM pointers are released
// before CoUninitialize. A failed assertion returns early and unwinds in the same order.
TEST_P(ProgramResources, PictureDecodesAsA969By596PngWithAlpha) {
  auto png = Resource(L"IMAGE1", RT_RCDATA);
  ASSERT_FALSE(png.empty());
  ComApartment apartment;
  ASSERT_TRUE(SUCCEEDED(apartment.result));
  {
    ComPtr<IWICImagingFactory> factory;
    ASSERT_EQ(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                               IID_PPV_ARGS(&factory)),
              S_OK);
    ComPtr<IWICStream> stream;
    ASSERT_EQ(factory->CreateStream(&stream), S_OK);
    ASSERT_EQ(stream->InitializeFromMemory(png.data(), static_cast<DWORD>(png.size())), S_OK);
    ComPtr<IWICBitmapDecoder> decoder;
    ASSERT_EQ(factory->CreateDecoderFromStream(stream.Get(), nullptr,
                                               WICDecodeMetadataCacheOnDemand, &decoder),
              S_OK);
    GUID container{};
    ASSERT_EQ(decoder->GetContainerFormat(&container), S_OK);
    EXPECT_TRUE(IsEqualGUID(container, GUID_ContainerFormatPng));
    ComPtr<IWICBitmapFrameDecode> frame;
    ASSERT_EQ(decoder->GetFrame(0, &frame), S_OK);
    UINT width = 0, height = 0;
    ASSERT_EQ(frame->GetSize(&width, &height), S_OK);
    EXPECT_EQ(width, 969u);
    EXPECT_EQ(height, 596u);
    WICPixelFormatGUID format{};
    ASSERT_EQ(frame->GetPixelFormat(&format), S_OK);
    // Windows 7 decodes RGBA PNGs as BGRA; later systems and Wine keep RGBA.
    EXPECT_TRUE(IsEqualGUID(format, GUID_WICPixelFormat32bppRGBA) ||
                IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA));
  }
}

// The names become part of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Programs, ProgramResources, testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param.name); });

// The manifest reaches the loader: a process started from the probe, loading comctl32 as the
// program does (with the search flag, or by the older way of systems without it), gets the
// side-by-side common controls 6 rather than the system folder's library.
class ProbeManifest : public testing::TestWithParam<const wchar_t*> {};

// The probe reports through its exit status. It also returns 0 for an argument it does not know,
// so the parameters must match its strings exactly or the test passes without checking anything.
TEST_P(ProbeManifest, StartedProcessGetsCommonControls6) {
  std::wstring probe = TestFolder() + L"pe_probe.exe";
  // The quotes keep a path with spaces as one program name. The probe's wWinMain gets only what
  // follows it, which it compares as a whole.
  std::wstring command = L"\"" + probe + L"\" " + GetParam();
  STARTUPINFOW start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write to the command line, so it gets the string's own mutable buffer.
  ASSERT_TRUE(CreateProcessW(probe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &start, &process))
      << "error " << GetLastError();
  win32::KernelHandle thread(process.hThread), handle(process.hProcess);
  ASSERT_EQ(WaitForSingleObject(handle.get(), 60000), WAIT_OBJECT_0);
  // Starts at a value the probe never returns, so a failed status query cannot pass as success.
  DWORD status = 1;
  GetExitCodeProcess(handle.get(), &status);
  EXPECT_EQ(status, 0u) << "3: comctl32 outside WinSxS, 4: no comctl32";
}

INSTANTIATE_TEST_SUITE_P(Loading, ProbeManifest,
                         testing::Values(L"comctl32", L"comctl32-full-path"), [](const auto& info) {
                           // Names go by position, since the wide, hyphenated arguments cannot
                           // serve as test names; keep this in step with the order of the values
                           // above.
                           return std::string(info.index == 0 ? "SearchFlag" : "FullPath");
                         });

}  // namespace
