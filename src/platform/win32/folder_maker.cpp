#include "platform/win32/folder_maker.hpp"

#include <windows.h>

#include <vector>

#include "platform/messages.hpp"
#include "platform/win32/native_path.hpp"
#include "platform/win32/path_error.hpp"
#include "rtl/wide.hpp"

namespace win32 {
namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

void MakeFolders(const rtl::String& dir, const std::wstring& native) {
  const size_t root = RootLength(rtl::FromW(native.c_str(), native.size()));
  const bool shownAsGiven = IsNativeForm(dir);
  // One buffer, cut at each separator in turn: no prefix is copied or kept, so memory stays
  // proportional to the path's length.
  std::vector<wchar_t> buffer(native.begin(), native.end());
  buffer.push_back(L'\0');
  for (size_t end = root; end <= native.size(); ++end) {
    if (end < native.size() && !IsSeparator(native[end])) continue;
    if (end == root || IsSeparator(native[end - 1])) continue;  // no name before this separator
    const wchar_t saved = buffer[end];
    buffer[end] = L'\0';
    if (!::CreateDirectoryW(buffer.data(), nullptr)) {
      const DWORD error = ::GetLastError();
      const DWORD attributes = ::GetFileAttributesW(buffer.data());
      // Existing already (or made meanwhile) is fine; whatever else is there is not.
      if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        const std::wstring level(buffer.data(), end);
        throw PathError(platform::messages::kCannotCreateDirectory,
                        shownAsGiven ? rtl::FromW(level.c_str(), end) : ShownPath(level), error);
      }
    }
    buffer[end] = saved;
  }
}

}  // namespace win32
