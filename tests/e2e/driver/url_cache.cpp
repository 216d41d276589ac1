/*
 * Lists the source URLs in the WinINet cache and plants entries in it. The listing reuses one
 * EntryBuffer for the whole walk: each step first asks for the size needed, then repeats the call
 * with a block of that size. Adding an entry creates a cache file, fills and closes it, then
 * commits it under the URL.
 */
#include "url_cache.hpp"

#include <wininet.h>

#include <cstdio>

#include "platform/win32/unique_handle.hpp"

namespace e2e {
namespace {

void CloseCacheFind(HANDLE h) { FindCloseUrlCache(h); }
using CacheFind = win32::UniqueHandle<HANDLE, CloseCacheFind>;

// A cache entry block of the size the system asks for; it holds strings past the structure.
struct EntryBuffer {
  std::vector<unsigned char> bytes;
  DWORD size = 0;
  // Refills bytes and raises size to the real block length, at least the bare structure. Pointers
  // into the previous entry are dead after this call.
  INTERNET_CACHE_ENTRY_INFOW* Get() {
    bytes.assign(
        size < sizeof(INTERNET_CACHE_ENTRY_INFOW) ? sizeof(INTERNET_CACHE_ENTRY_INFOW) : size, 0);
    size = static_cast<DWORD>(bytes.size());
    auto* info = reinterpret_cast<INTERNET_CACHE_ENTRY_INFOW*>(bytes.data());
    info->dwStructSize = sizeof(INTERNET_CACHE_ENTRY_INFOW);
    return info;
  }
};

}  // namespace

std::vector<std::wstring> UrlCacheEntries() {
  std::vector<std::wstring> urls;
  EntryBuffer buffer;
  buffer.size = 0;
  FindFirstUrlCacheEntryW(nullptr, nullptr, &buffer.size);  // only sets the size needed
  if (buffer.size == 0) return urls;
  CacheFind find(FindFirstUrlCacheEntryW(nullptr, buffer.Get(), &buffer.size));
  if (!find) return urls;
  // Bounded: a test prefix's cache holds a handful of entries.
  for (int i = 0; i < 100000; ++i) {
    auto* info = reinterpret_cast<INTERNET_CACHE_ENTRY_INFOW*>(buffer.bytes.data());
    // Copied out now, because the next Get() overwrites the block that the name lies in.
    urls.emplace_back(info->lpszSourceUrlName ? info->lpszSourceUrlName : L"");
    // Reset so that a call that names no size, as at the end of the enumeration, leaves 0 and ends
    // the loop.
    buffer.size = 0;
    FindNextUrlCacheEntryW(find.get(), nullptr, &buffer.size);
    if (buffer.size == 0) break;
    if (!FindNextUrlCacheEntryW(find.get(), buffer.Get(), &buffer.size)) break;
  }
  return urls;
}

DWORD AddUrlCacheEntry(const std::wstring& url) {
  wchar_t file[MAX_PATH] = {};
  if (!CreateUrlCacheEntryW(url.c_str(), 0, L"txt", file, 0)) return GetLastError();
  {
    // The inner scope closes this handle before the commit below.
    win32::FileHandle out(CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out) return GetLastError();
    const char content[] = "cached by the end-to-end tests\n";
    DWORD written = 0;
    if (!WriteFile(out.get(), content, sizeof content - 1, &written, nullptr)) {
      return GetLastError();
    }
  }
  FILETIME never{};
  if (!CommitUrlCacheEntryW(url.c_str(), file, never, never, NORMAL_CACHE_ENTRY, nullptr, 0,
                            nullptr, nullptr)) {
    return GetLastError();
  }
  return 0;
}

}  // namespace e2e
