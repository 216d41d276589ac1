// kelbrin-driver: runs the updater the way its caller would and reports, as JSON lines on
// standard output, what a user would have seen; also reads and seeds the URL cache.
//
//   kelbrin-driver run --exe PATH [--cwd DIR] [--args-hex HEX] [--close-on-hex HEX]
//                      [--stable MS] [--hold MS] [--timeout MS] [--probe-answers MS]
//                      [--kill-on-hex HEX --kill-after MS] [--watch-file PATH]
//                      [--end-session-in DIR]
//   kelbrin-driver cache-list
//   kelbrin-driver cache-add URL
//
// Texts that may hold quotes or accents (the updater's command line, the status text to close
// on) travel as hexadecimal UTF-8, so no shell or Wine quoting can change them.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "event_log.hpp"
#include "updater_watch.hpp"
#include "url_cache.hpp"

namespace {

int Usage() {
  std::fputs(
      "usage: kelbrin-driver run --exe PATH [--cwd DIR] [--args-hex HEX] [--close-on-hex HEX]\n"
      "                          [--stable MS] [--hold MS] [--timeout MS] [--probe-answers MS]\n"
      "                          [--kill-on-hex HEX --kill-after MS] [--watch-file PATH]\n"
      "                          [--end-session-in DIR]\n"
      "       kelbrin-driver cache-list\n"
      "       kelbrin-driver cache-add URL\n",
      stderr);
  return 64;
}

bool FromHexUtf8(const wchar_t* hex, std::wstring& out) {
  std::string bytes;
  size_t n = std::wcslen(hex);
  if (n % 2) return false;
  for (size_t i = 0; i < n; i += 2) {
    auto digit = [](wchar_t c) -> int {
      if (c >= L'0' && c <= L'9') return c - L'0';
      if (c >= L'a' && c <= L'f') return c - L'a' + 10;
      if (c >= L'A' && c <= L'F') return c - L'A' + 10;
      return -1;
    };
    int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes += static_cast<char>(hi * 16 + lo);
  }
  out.clear();
  if (bytes.empty()) return true;
  int len = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                                static_cast<int>(bytes.size()), nullptr, 0);
  if (len <= 0) return false;
  out.resize(len);
  MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(), len);
  return true;
}

bool ToMs(const wchar_t* s, DWORD& out) {
  wchar_t* end = nullptr;
  unsigned long v = std::wcstoul(s, &end, 10);
  if (!*s || *end) return false;
  out = v;
  return true;
}

int Run(int argc, wchar_t** argv) {
  e2e::WatchOptions options;
  for (int i = 2; i < argc; ++i) {
    std::wstring key = argv[i];
    if (i + 1 >= argc) return Usage();
    const wchar_t* value = argv[++i];
    bool ok = true;
    if (key == L"--exe")
      options.exe = value;
    else if (key == L"--cwd")
      options.cwd = value;
    else if (key == L"--args-hex")
      ok = FromHexUtf8(value, options.args);
    else if (key == L"--close-on-hex")
      ok = FromHexUtf8(value, options.close_on);
    else if (key == L"--stable")
      ok = ToMs(value, options.stable_ms);
    else if (key == L"--hold")
      ok = ToMs(value, options.hold_ms);
    else if (key == L"--timeout")
      ok = ToMs(value, options.timeout_ms);
    else if (key == L"--probe-answers")
      ok = ToMs(value, options.answer_probe_ms);
    else if (key == L"--kill-on-hex")
      ok = FromHexUtf8(value, options.kill_on);
    else if (key == L"--kill-after")
      ok = ToMs(value, options.kill_after_ms);
    else if (key == L"--watch-file")
      options.watch_file = value;
    else if (key == L"--end-session-in")
      options.end_session_in = value;
    else
      ok = false;
    if (!ok) return Usage();
  }
  if (options.exe.empty()) return Usage();
  e2e::EventLog log(stdout);
  return e2e::WatchUpdater(options, log);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return Usage();
  std::wstring command = argv[1];
  if (command == L"run") return Run(argc, argv);
  if (command == L"cache-list" && argc == 2) {
    e2e::EventLog log(stdout);
    auto urls = e2e::UrlCacheEntries();
    log.Write(e2e::JsonLine("cache")
                  .Add("count", static_cast<std::int64_t>(urls.size()))
                  .Add("urls", urls));
    return 0;
  }
  if (command == L"cache-add" && argc == 3) {
    e2e::EventLog log(stdout);
    DWORD error = e2e::AddUrlCacheEntry(argv[2]);
    log.Write(e2e::JsonLine("cache-add").Add("url", argv[2]).Add("error", std::int64_t{error}));
    return error ? 1 : 0;
  }
  return Usage();
}
