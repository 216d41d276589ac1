// A fresh directory under the system's temporary folder for one test, removed with all it
// holds (read-only and hidden files included) when the test ends; and small file helpers.
#pragma once
#include <windows.h>

#include <string>

#include "platform/win32/unique_handle.hpp"
#include "rtl/text.hpp"
#include "rtl/wide.hpp"

namespace testwin {

class ScratchDirectory {
 public:
  ScratchDirectory() {
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
    const rtl::String base = rtl::FromW(temp, n);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
      path_ = base + u"kelbrin-win32fs-" + Number(::GetCurrentProcessId()) + u"-" +
              Number(attempt);
      if (::CreateDirectoryW(rtl::W(path_), nullptr)) return;
    }
    path_.clear();
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  ~ScratchDirectory() {
    if (!path_.empty()) RemoveTree(path_, 0);
  }

  // The directory, without a trailing backslash; empty when it could not be made.
  const rtl::String& Path() const { return path_; }
  rtl::String operator/(const rtl::String& name) const { return path_ + u"\\" + name; }

 private:
  static rtl::String Number(unsigned long v) { return rtl::AsciiToString(std::to_string(v)); }

  // Depth-bounded; links are removed, never followed.
  static void RemoveTree(const rtl::String& dir, int depth) {
    if (depth < 32) {
      WIN32_FIND_DATAW found;
      win32::FindHandle find(::FindFirstFileW(rtl::W(dir + u"\\*"), &found));
      if (find) {
        do {
          const rtl::String name = rtl::FromW(found.cFileName);
          if (name == u"." || name == u"..") continue;
          const rtl::String path = dir + u"\\" + name;
          ::SetFileAttributesW(rtl::W(path), FILE_ATTRIBUTE_NORMAL);
          const DWORD a = found.dwFileAttributes;
          if ((a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT))
            RemoveTree(path, depth + 1);
          else if (a & FILE_ATTRIBUTE_DIRECTORY)
            ::RemoveDirectoryW(rtl::W(path));
          else
            ::DeleteFileW(rtl::W(path));
        } while (::FindNextFileW(find.get(), &found));
      }
    }
    ::SetFileAttributesW(rtl::W(dir), FILE_ATTRIBUTE_NORMAL);
    ::RemoveDirectoryW(rtl::W(dir));
  }

  rtl::String path_;
};

inline bool WriteBytes(const rtl::String& path, const std::string& bytes) {
  win32::FileHandle file(::CreateFileW(rtl::W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  return file && ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()),
                             &written, nullptr) &&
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

}  // namespace testwin
