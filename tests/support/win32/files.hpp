// Test support on Win32: whole files written and read through the system's own calls, a
// file's attributes, and whether the tests run under Wine.
#pragma once
#include <windows.h>

#include <string>

#include "platform/win32/unique_handle.hpp"
#include "rtl/text.hpp"
#include "rtl/wide.hpp"

namespace test_support {

inline bool WriteBytes(const rtl::String& path, const std::string& bytes) {
  win32::FileHandle file(::CreateFileW(rtl::W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  return file &&
         ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                     nullptr) &&
         written == bytes.size();
}

// The whole file, or "<missing>" when it cannot be read.
inline std::string ReadBytes(const rtl::String& path) {
  win32::FileHandle file(::CreateFileW(rtl::W(path), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return "<missing>";
  std::string bytes;
  char buffer[65536];
  DWORD got = 0;
  while (::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0)
    bytes.append(buffer, got);
  return bytes;
}

inline DWORD Attributes(const rtl::String& path) { return ::GetFileAttributesW(rtl::W(path)); }

// Under Wine, where some system calls are stubs or behave differently.
inline bool RunningUnderWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

}  // namespace test_support
