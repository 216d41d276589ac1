// The application that the end-to-end tests update. Each start appends one line to a marker
// file next to the executable ("<exe>.started.txt"): the version compiled in, the executable's
// own path, the current directory, the command line, with --hold the error of opening the held
// file (0 when it is held), and the moment (Unix seconds, the clock the driver and the package
// server log with), tab-separated, in UTF-8. Each end appends the version and the moment to
// "<exe>.exited.txt", written while the held file is still open.
//
//   sample-app [--stay SECONDS] [--hold FILE]
//
// --stay keeps it running, --hold keeps FILE open without sharing meanwhile: an application
// that has not finished exiting when the updater starts.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "platform/win32/unique_handle.hpp"

#ifndef SAMPLE_APP_VERSION
#error "SAMPLE_APP_VERSION must name the version, e.g. v1"
#endif

namespace {

std::string Utf8(const std::wstring& s) {
  if (s.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr,
                              nullptr);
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

bool AppendLine(const std::wstring& path, const std::string& line) {
  win32::FileHandle file(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  DWORD written = 0;
  return WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
         written == line.size();
}

// The moment now, as Unix seconds with microseconds: the tests' clock.
std::string UnixNow() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  ULARGE_INTEGER t;
  t.LowPart = ft.dwLowDateTime;
  t.HighPart = ft.dwHighDateTime;
  constexpr unsigned long long kEpochDifference = 116444736000000000ULL;  // 1601 to 1970 in 100 ns
  char unix_seconds[32];
  std::snprintf(unix_seconds, sizeof unix_seconds, "%.6f",
                static_cast<double>(t.QuadPart - kEpochDifference) / 1e7);
  return unix_seconds;
}

bool WriteStarted(const std::string& hold_field) {
  const std::wstring self = ModulePath();
  return AppendLine(self + L".started.txt",
                    std::string("version=") + SAMPLE_APP_VERSION + "\tpath=" + Utf8(self) +
                        "\tcwd=" + Utf8(CurrentDirectory()) + "\targs=" + Utf8(GetCommandLineW()) +
                        hold_field + "\tunix=" + UnixNow() + "\r\n");
}

bool WriteExited() {
  return AppendLine(ModulePath() + L".exited.txt",
                    std::string("version=") + SAMPLE_APP_VERSION + "\tunix=" + UnixNow() + "\r\n");
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  DWORD stay_seconds = 0;
  win32::FileHandle held;
  std::string hold_field;
  for (int i = 1; argv && i + 1 < argc; i += 2) {
    std::wstring key = argv[i];
    if (key == L"--stay") stay_seconds = std::wcstoul(argv[i + 1], nullptr, 10);
    if (key == L"--hold") {
      held = win32::FileHandle(CreateFileW(argv[i + 1], GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
      hold_field = "\thold_error=" + std::to_string(held ? 0 : GetLastError());
    }
  }
  LocalFree(argv);
  // Written once the file is held, so that whoever waits for this line knows it is.
  if (!WriteStarted(hold_field)) return 1;
  if (stay_seconds > 600) stay_seconds = 600;
  Sleep(stay_seconds * 1000);
  return WriteExited() ? 0 : 1;
}
