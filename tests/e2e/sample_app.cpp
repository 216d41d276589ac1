// The application that the end-to-end tests update. Each start appends one line to a marker
// file next to the executable ("<exe>.started.txt"): the version compiled in, the executable's
// own path, the current directory and the command line, tab-separated, in UTF-8.
//
//   sample-app [--stay SECONDS] [--hold FILE]
//
// --stay keeps it running, --hold keeps FILE open without sharing meanwhile: an application
// that has not finished exiting when the updater starts.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <string>

#include "platform/win32/unique_handle.hpp"

#ifndef SAMPLE_APP_VERSION
#error "SAMPLE_APP_VERSION must name the version, e.g. v1"
#endif

namespace {

std::string Utf8(const std::wstring& s) {
  if (s.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

std::wstring ModulePath() {
  std::wstring path(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(n);
  return path;
}

std::wstring CurrentDirectory() {
  std::wstring dir(32768, L'\0');
  DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(dir.size()), dir.data());
  dir.resize(n);
  return dir;
}

bool WriteMarker() {
  const std::wstring self = ModulePath();
  std::string line = std::string("version=") + SAMPLE_APP_VERSION + "\tpath=" + Utf8(self) +
                     "\tcwd=" + Utf8(CurrentDirectory()) + "\targs=" + Utf8(GetCommandLineW()) +
                     "\r\n";
  win32::FileHandle marker(CreateFileW((self + L".started.txt").c_str(), FILE_APPEND_DATA,
                                       FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!marker) return false;
  DWORD written = 0;
  return WriteFile(marker.get(), line.data(), static_cast<DWORD>(line.size()), &written,
                   nullptr) &&
         written == line.size();
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  if (!WriteMarker()) return 1;
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  DWORD stay_seconds = 0;
  win32::FileHandle held;
  for (int i = 1; argv && i + 1 < argc; i += 2) {
    std::wstring key = argv[i];
    if (key == L"--stay") stay_seconds = std::wcstoul(argv[i + 1], nullptr, 10);
    if (key == L"--hold") {
      held = win32::FileHandle(CreateFileW(argv[i + 1], GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    }
  }
  LocalFree(argv);
  if (stay_seconds > 600) stay_seconds = 600;
  Sleep(stay_seconds * 1000);
  return 0;
}
