// The run-time file helpers on Win32, every path in the extended form (native_path.hpp); a path
// that cannot name anything is missing, and cannot be deleted or moved.
#include <windows.h>

#include "platform/win32/native_path.hpp"
#include "platform/win32/unique_handle.hpp"
#include "platform/files.hpp"
#include "rtl/wide.hpp"

namespace rtl {

namespace {

// Errors that say the path is simply not there (or cannot name anything).
bool IsAbsence(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_NOT_READY:
      return true;
    default:
      return false;
  }
}

// A link counts when its target opens for reading, or is held open by someone else.
bool LinkTargetIsFile(const std::wstring& native) {
  win32::FileHandle file(::CreateFileW(native.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file) return true;
  return ::GetLastError() == ERROR_SHARING_VIOLATION;
}

}  // namespace

bool FileExists(const String& path) {
  const std::optional<std::wstring> native = win32::NativePath(path);
  if (!native) return false;
  const DWORD attributes = ::GetFileAttributesW(native->c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return LinkTargetIsFile(*native);
    return true;
  }
  if (IsAbsence(::GetLastError())) return false;
  // The attributes are unreadable (for example a file locked by its owner): the directory
  // entry decides.
  WIN32_FIND_DATAW data;
  win32::FindHandle find(::FindFirstFileW(native->c_str(), &data));
  return find && !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DeleteFile(const String& path) {
  const std::optional<std::wstring> native = win32::NativePath(path);
  return native && ::DeleteFileW(native->c_str()) != FALSE;
}

bool MoveFile(const String& from, const String& to) {
  const std::optional<std::wstring> source = win32::NativePath(from),
                                    destination = win32::NativePath(to);
  // No MOVEFILE_REPLACE_EXISTING: an existing target makes the move fail.
  return source && destination &&
         ::MoveFileExW(source->c_str(), destination->c_str(), MOVEFILE_COPY_ALLOWED) != FALSE;
}

bool MoveFileReplacing(const String& from, const String& to) {
  const std::optional<std::wstring> source = win32::NativePath(from),
                                    destination = win32::NativePath(to);
  return source && destination &&
         ::MoveFileExW(source->c_str(), destination->c_str(),
                       MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING) != FALSE;
}

}  // namespace rtl
