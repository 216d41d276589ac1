// The run-time file helpers on Win32.
#include <windows.h>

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
bool LinkTargetIsFile(const String& path) {
  win32::FileHandle file(::CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file) return true;
  return ::GetLastError() == ERROR_SHARING_VIOLATION;
}

}  // namespace

bool FileExists(const String& path) {
  const DWORD attributes = ::GetFileAttributesW(W(path));
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return LinkTargetIsFile(path);
    return true;
  }
  if (IsAbsence(::GetLastError())) return false;
  // The attributes are unreadable (for example a file locked by its owner): the directory
  // entry decides.
  WIN32_FIND_DATAW data;
  win32::FindHandle find(::FindFirstFileW(W(path), &data));
  return find && !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DeleteFile(const String& path) { return ::DeleteFileW(W(path)) != FALSE; }

bool MoveFile(const String& from, const String& to) {
  // No MOVEFILE_REPLACE_EXISTING: an existing target makes the move fail.
  return ::MoveFileExW(W(from), W(to), MOVEFILE_COPY_ALLOWED) != FALSE;
}

bool MoveFileReplacing(const String& from, const String& to) {
  return ::MoveFileExW(W(from), W(to), MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING) != FALSE;
}

}  // namespace rtl
