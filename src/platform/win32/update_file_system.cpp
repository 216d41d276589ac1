// The staged update's operations of the Win32 file system (its small files are durable_files.cpp,
// its lock file_lock.cpp).
#include <windows.h>

#include "platform/messages.hpp"
#include "platform/win32/file_lock.hpp"
#include "platform/win32/held_file_retry.hpp"
#include "platform/win32/native_path.hpp"
#include "platform/win32/path_error.hpp"
#include "platform/win32/unique_handle.hpp"
#include "platform/win32/zip_file_system.hpp"
#include "platform/files.hpp"
#include "rtl/wide.hpp"

namespace win32 {
namespace {

namespace messages = platform::messages;

// Read-only is cleared so that the entry can be removed; nothing else changes.
void ClearReadOnly(const std::wstring& native, DWORD attributes) {
  // INVALID_FILE_ATTRIBUTES has every bit set and would pass the read-only test by itself, hence
  // the first check. A failure to clear is not reported here: the caller's removal then fails and
  // throws.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
    ::SetFileAttributesW(native.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
}

}  // namespace

update::PathKind Win32FileSystem::KindOf(const rtl::String& path) {
  const std::optional<std::wstring> native = NativePath(path);
  // A name with a NUL in it cannot exist, so it is missing rather than an error.
  if (!native) return update::PathKind::Missing;
  const DWORD attributes = ::GetFileAttributesW(native->c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    // Not there; any other failure (a file locked by its owner) means something stands there.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
        error == ERROR_INVALID_NAME)
      return update::PathKind::Missing;
    return update::PathKind::File;
  }
  // Tested before the directory bit, because a link to a directory carries both; the other order
  // would report it as a plain directory.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return update::PathKind::Link;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? update::PathKind::Directory
                                                 : update::PathKind::File;
}

// Nothing is returned alike for a path that cannot be named, a file that cannot be opened and a
// failed query, so a caller cannot take an empty result as proof that the file is absent.
std::optional<update::Identity> Win32FileSystem::IdentityOf(const rtl::String& path) {
  const std::optional<std::wstring> native = NativePath(path);
  if (!native) return std::nullopt;
  // Only attributes are read, with every sharing allowed: no program that holds the file is
  // disturbed, and a link or a folder is opened as itself.
  FileHandle file(::CreateFileW(
      native->c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file || !::GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
  update::Identity identity;
  identity.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? update::PathKind::Link
                  : (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? update::PathKind::Directory
                                                                       : update::PathKind::File;
  identity.volume = info.dwVolumeSerialNumber;
  // Widened before the shift, since shifting a 32-bit DWORD by 32 is undefined. A high half of 1
  // and a low half of 2 give 0x100000002.
  identity.file = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  // A folder's time changes with every name added to it, a link's with nothing of interest.
  if (identity.kind == update::PathKind::File) {
    identity.size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    identity.lastWrite = static_cast<int64_t>(
        (uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime);
  }
  return identity;
}

// Failure texts show `named`, not `from` or `to`, so the caller decides which path the user reads
// about.
void Win32FileSystem::Rename(const rtl::String& from, const rtl::String& to,
                             const rtl::String& named, const update::RenamePatience& patience) {
  const std::optional<std::wstring> source = NativePath(from), destination = NativePath(to);
  if (!source || !destination)
    throw PathError(messages::kCannotCreateFile, named, ERROR_INVALID_NAME);
  // Neither copied across volumes nor replacing; on disk before it returns.
  const DWORD error = MoveWhileHeld(*source, *destination, MOVEFILE_WRITE_THROUGH, patience);
  // The code comes from the return value of MoveWhileHeld, not from GetLastError, which later
  // calls may have changed.
  if (error != ERROR_SUCCESS) throw PathError(messages::kCannotCreateFile, named, error);
}

// Makes one level only: a missing parent is an error, and so is a directory that already exists,
// whereas ForceDirectories accepts one.
void Win32FileSystem::MakeDirectory(const rtl::String& path) {
  const std::optional<std::wstring> native = NativePath(path);
  if (!native) throw PathError(messages::kCannotCreateDirectory, path, ERROR_INVALID_NAME);
  if (!::CreateDirectoryW(native->c_str(), nullptr))
    throw PathError(messages::kCannotCreateDirectory, path, ::GetLastError());
}

void Win32FileSystem::RemoveEmptyDirectory(const rtl::String& path) {
  const std::optional<std::wstring> native = NativePath(path);
  if (!native) throw PathError(messages::kCannotRemoveDirectory, path, ERROR_INVALID_NAME);
  // RemoveDirectoryW refuses a read-only directory. It also refuses one that still has entries, so
  // contents are never deleted along with it.
  ClearReadOnly(*native, ::GetFileAttributesW(native->c_str()));
  if (!::RemoveDirectoryW(native->c_str()))
    throw PathError(messages::kCannotRemoveDirectory, path, ::GetLastError());
}

void Win32FileSystem::DeleteEntry(const rtl::String& path) {
  const std::optional<std::wstring> native = NativePath(path);
  if (!native) throw PathError(messages::kCannotDeleteFile, path, ERROR_INVALID_NAME);
  // Read once for both uses: to clear read-only and to choose the removal call. If it fails,
  // DeleteFileW is still tried, and its error is the one thrown.
  const DWORD attributes = ::GetFileAttributesW(native->c_str());
  ClearReadOnly(*native, attributes);
  // A link to a directory is removed as a directory; what it leads to stays.
  const bool directory =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  // A real directory takes the RemoveDirectoryW branch too, and goes only when it is empty.
  if (!(directory ? ::RemoveDirectoryW(native->c_str()) : ::DeleteFileW(native->c_str())))
    throw PathError(messages::kCannotDeleteFile, path, ::GetLastError());
}

// Gives bare names without `dir` in front, files and folders alike, in the order the system
// returns them; nothing is sorted here.
std::vector<rtl::String> Win32FileSystem::List(const rtl::String& dir) {
  // An empty `dir` stands for the current directory.
  const std::optional<std::wstring> native = NativePath(dir.empty() ? rtl::String(u".") : dir);
  if (!native) throw PathError(messages::kCannotReadDirectory, dir, ERROR_INVALID_NAME);
  // The extended form is not tidied up by the system, so a separator must not be doubled:
  // "\\?\C:\" becomes "\\?\C:\*", and "\\?\C:\pkg" becomes "\\?\C:\pkg\*".
  const std::wstring pattern =
      *native + (!native->empty() && native->back() == L'\\' ? L"*" : L"\\*");
  WIN32_FIND_DATAW data;
  FindHandle find(::FindFirstFileW(pattern.c_str(), &data));
  std::vector<rtl::String> names;
  if (!find) {
    const DWORD error = ::GetLastError();
    // No match at all, as in the root of an empty drive, which has no "." or ".." entries, is an
    // empty list. A missing directory gives ERROR_PATH_NOT_FOUND instead and throws.
    if (error == ERROR_FILE_NOT_FOUND) return names;
    throw PathError(messages::kCannotReadDirectory, dir, error);
  }
  // FindFirstFileW has already filled `data` with the first entry, so it is handled before the
  // next one is asked for.
  do {
    const rtl::String name = rtl::FromW(data.cFileName);
    if (name != u"." && name != u"..") names.push_back(name);
  } while (::FindNextFileW(find.get(), &data));
  // FindNextFileW returns false both at the end and on failure; only the error code tells them
  // apart. A listing that breaks off throws, so a partial list is never returned as whole.
  const DWORD error = ::GetLastError();
  if (error != ERROR_NO_MORE_FILES) throw PathError(messages::kCannotReadDirectory, dir, error);
  return names;
}

// Best effort: a failure is silent and the entry just stays visible. The other attributes are
// written back with the hidden bit, since the call replaces the whole set.
void Win32FileSystem::Hide(const rtl::String& path) {
  const std::optional<std::wstring> native = NativePath(path);
  if (!native) return;
  const DWORD attributes = ::GetFileAttributesW(native->c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES)
    ::SetFileAttributesW(native->c_str(), attributes | FILE_ATTRIBUTE_HIDDEN);
}

bool Win32FileSystem::FileExists(const rtl::String& path) { return rtl::FileExists(path); }

bool Win32FileSystem::MoveAside(const rtl::String& from, const rtl::String& to) {
  return rtl::MoveFile(from, to);
}

// The qualifier is needed: a bare FullPath would find this method first and call itself without
// end.
rtl::String Win32FileSystem::FullPath(const rtl::String& path) { return win32::FullPath(path); }

// Affects only files created afterwards: CreateOutputFile reads the flag once, and each OutputFile
// keeps its own copy until it is closed.
void Win32FileSystem::FlushFilesOnClose(bool on) { flushFilesOnClose_.store(on); }

std::unique_ptr<update::ILock> Win32FileSystem::TryLock(const rtl::String& lockFile) {
  return TryFileLock(lockFile);
}

}  // namespace win32
