#include "app/application_exit.hpp"

#include <windows.h>
#include <tlhelp32.h>

#include "platform/win32/unique_handle.hpp"
#include "rtl/wide.hpp"

namespace app {

namespace {
constexpr DWORD kCheckInterval = 250;  // milliseconds
#ifdef KELBRIN_MUTANT_WAIT_MS
constexpr ULONGLONG kLongestWait =
    KELBRIN_MUTANT_WAIT_MS;  // a test build's fault (KELBRIN_TEST_MUTANT)
#else
constexpr ULONGLONG kLongestWait = 30000;  // milliseconds
#endif

// `path` made absolute as the system resolves it (against the current directory, "." and ".."
// taken out); `path` itself when that fails.
rtl::String AbsolutePath(const rtl::String& path) {
  const DWORD size = ::GetFullPathNameW(rtl::W(path), 0, nullptr, nullptr);
  if (size == 0) return path;
  rtl::String full(size, u'\0');
  const DWORD n = ::GetFullPathNameW(rtl::W(path), size, rtl::W(full), nullptr);
  if (n == 0 || n >= size) return path;
  full.resize(n);
  return full;
}

// The path as the system reports a running image: absolute, and with long names where the
// caller gave short ones (C:\PROGRA~1\...).
rtl::String ImagePath(const rtl::String& path) {
  const rtl::String full = AbsolutePath(path);
  DWORD size = ::GetLongPathNameW(rtl::W(full), nullptr, 0);
  if (size == 0) return full;  // not there (yet): nothing runs from it anyway
  rtl::String longPath(size, u'\0');
  const DWORD n = ::GetLongPathNameW(rtl::W(full), rtl::W(longPath), size);
  if (n == 0 || n >= size) return full;
  longPath.resize(n);
  return longPath;
}

bool SamePath(const rtl::String& a, const rtl::String& b) {
  return ::CompareStringOrdinal(rtl::W(a), static_cast<int>(a.size()), rtl::W(b),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

rtl::String ProcessImage(DWORD processId) {
  win32::KernelHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  if (!process) return {};
  wchar_t image[MAX_PATH * 4];
  DWORD size = ARRAYSIZE(image);
  if (!::QueryFullProcessImageNameW(process.get(), 0, image, &size)) return {};
  return rtl::FromW(image, size);
}
}  // namespace

bool ApplicationRunning(const rtl::String& path) {
  const rtl::String executable = ImagePath(path);
  win32::FileHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
       more = ::Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == ::GetCurrentProcessId()) continue;
    if (SamePath(ProcessImage(entry.th32ProcessID), executable)) return true;
  }
  return false;
}

void WaitForApplicationExit(const rtl::String& path, const std::function<void()>& pending) {
  const ULONGLONG start = ::GetTickCount64();
  while (ApplicationRunning(path) && ::GetTickCount64() - start < kLongestWait) {
    ::Sleep(kCheckInterval);
    pending();
  }
}

}  // namespace app
