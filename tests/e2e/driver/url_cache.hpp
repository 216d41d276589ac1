// The system's URL cache as the tests see it: the source URLs of its entries, and a way to put
// an entry of our own in it so that a purge has something to delete.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace e2e {

// The source URL of every entry that a cache enumeration without a pattern yields.
std::vector<std::wstring> UrlCacheEntries();

// Stores a small entry for the URL. Returns the Win32 error, 0 on success.
DWORD AddUrlCacheEntry(const std::wstring& url);

}  // namespace e2e
