#include "platform/win32/zip_file_system.hpp"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/messages.hpp"
#include "platform/win32/file_lock.hpp"
#include "platform/win32/held_file_retry.hpp"
#include "platform/win32/path_error.hpp"
#include "platform/win32/unique_handle.hpp"
#include "platform/win32/win32_error.hpp"
#include "platform/win32/windows_names.hpp"
#include "rtl/exception.hpp"
#include "rtl/wide.hpp"
#include "platform/files.hpp"

namespace win32 {
namespace {

// ReadFile and WriteFile take a DWORD count; larger requests go in pieces of this size.
constexpr size_t kMaxTransfer = size_t{1} << 30;

// Older Windows rejects this flag with ERROR_INVALID_PARAMETER; newer ones honour it in
// developer mode, so a link is made without elevation where the system allows it.
constexpr DWORD kAllowUnprivilegedCreate = 0x2;

namespace messages = platform::messages;

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// Length of the part of `path` that names a drive, share or root, which is never created:
// "C:", "C:\", "\", "\\server\share\", "\\?\C:\", "\\?\UNC\server\share\".
size_t RootLength(const rtl::String& path) {
  const size_t n = path.size();
  auto afterComponent = [&](size_t i) {
    while (i < n && !IsSeparator(path[i])) ++i;
    return i < n ? i + 1 : n;
  };
  if (path.compare(0, 8, u"\\\\?\\UNC\\") == 0) return afterComponent(afterComponent(8));
  const size_t prefix = path.compare(0, 4, u"\\\\?\\") == 0 ? 4 : 0;
  if (prefix == 0 && n >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]))
    return afterComponent(afterComponent(2));  // server, then share
  if (n >= prefix + 2 && path[prefix + 1] == u':')
    return prefix + 2 + (n > prefix + 2 && IsSeparator(path[prefix + 2]) ? 1 : 0);
  if (prefix == 0 && n >= 1 && IsSeparator(path[0])) return 1;
  return prefix;
}

class Win32Archive : public zip::IArchive {
 public:
  Win32Archive(FileHandle file, uint64_t size, rtl::String path)
      : file_(std::move(file)), size_(size), path_(std::move(path)) {}

  uint64_t Size() override { return size_; }

  size_t ReadAt(uint64_t offset, void* buffer, size_t count) override {
    if (offset >= size_) return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < count) {
      const uint64_t at = offset + done;
      OVERLAPPED where{};
      where.Offset = static_cast<DWORD>(at);
      where.OffsetHigh = static_cast<DWORD>(at >> 32);
      const DWORD want = static_cast<DWORD>(std::min(count - done, kMaxTransfer));
      DWORD got = 0;
      if (!::ReadFile(file_.get(), out + done, want, &got, &where)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_HANDLE_EOF) break;
        throw PathError(messages::kCannotReadFile, path_, error);
      }
      if (got == 0) break;
      done += got;
    }
    return done;
  }

 private:
  FileHandle file_;
  uint64_t size_;
  rtl::String path_;
};

// A local time by the zone's rules for that date, as the system keeps times.
bool ToFileTime(const zip::LocalDateTime& time, FILETIME& stamp) {
  SYSTEMTIME local{};
  local.wYear = static_cast<WORD>(time.year);
  local.wMonth = static_cast<WORD>(time.month);
  local.wDay = static_cast<WORD>(time.day);
  local.wHour = static_cast<WORD>(time.hour);
  local.wMinute = static_cast<WORD>(time.minute);
  local.wSecond = static_cast<WORD>(time.second);
  SYSTEMTIME utc{};
  return ::TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) && ::SystemTimeToFileTime(&utc, &stamp);
}

class Win32OutputFile : public zip::IOutputFile {
 public:
  Win32OutputFile(FileHandle file, rtl::String path, bool flushOnClose)
      : file_(std::move(file)), path_(std::move(path)), flushOnClose_(flushOnClose) {}

  void Write(const void* data, size_t count) override {
    const auto* in = static_cast<const unsigned char*>(data);
    while (count > 0) {
      const DWORD want = static_cast<DWORD>(std::min(count, kMaxTransfer));
      DWORD put = 0;
      if (!::WriteFile(file_.get(), in, want, &put, nullptr))
        throw PathError(messages::kCannotWriteFile, path_, ::GetLastError());
      if (put == 0) throw PathError(messages::kCannotWriteFile, path_, ERROR_WRITE_FAULT);
      in += put;
      count -= put;
    }
  }

  void Close() override {
    // Released first: a failed close must not be retried by the destructor.
    if (!file_) return;
    const HANDLE h = file_.release();
    if (flushOnClose_ && !::FlushFileBuffers(h)) {
      const DWORD error = ::GetLastError();
      ::CloseHandle(h);
      throw PathError(messages::kCannotWriteFile, path_, error);
    }
    if (!::CloseHandle(h)) throw PathError(messages::kCannotWriteFile, path_, ::GetLastError());
  }

  // Set on the handle once the data is written: the system then leaves the last-write time as
  // set when the handle is closed.
  bool SetTimes(const zip::LocalDateTime& time) override {
    FILETIME stamp{};
    return !ToFileTime(time, stamp) || ::SetFileTime(file_.get(), &stamp, nullptr, &stamp);
  }

 private:
  FileHandle file_;
  rtl::String path_;
  bool flushOnClose_;
};

// Throws "Cannot create file \"<full path>\". <text of ERROR_INVALID_NAME>" when a segment of
// `path` is a name Windows cannot hold. The full path is made of the part before that segment
// and the rest as given: resolving the whole would turn "nul" into "\\.\nul" and drop
// trailing dots.
void RequireHoldableNames(const rtl::String& path) {
  const size_t bad = FindUnholdableName(path, RootLength(path));
  if (bad == rtl::String::npos) return;
  const rtl::String base = bad == 0 ? FullPath(u".\\") : FullPath(path.substr(0, bad));
  rtl::String full = base;
  if (!full.empty() && !IsSeparator(full.back())) full += u'\\';
  full += path.substr(bad);
  throw messages::PathFailure(messages::kCannotCreateFile, full, SystemErrorText(ERROR_INVALID_NAME));
}

// The longest path the system takes: MAX_PATH less room for an 8.3 name for a directory, as
// CreateDirectoryW counts, without the extended-length prefix; the string limit with it.
bool LongerThanTheSystemTakes(const rtl::String& path) {
  constexpr size_t kMaxDirectoryPath = MAX_PATH - 12;
  constexpr size_t kMaxExtendedPath = 32767;
  if (path.compare(0, 4, u"\\\\?\\") == 0) return path.size() >= kMaxExtendedPath;
  if (path.size() >= kMaxExtendedPath) return true;
  return FullPath(path).size() >= kMaxDirectoryPath;
}

}  // namespace

rtl::String FullPath(const rtl::String& path) {
  if (path.empty()) return path;
  std::vector<wchar_t> buffer(MAX_PATH);
  for (int attempt = 0; attempt < 3; ++attempt) {
    const DWORD n = ::GetFullPathNameW(rtl::W(path), static_cast<DWORD>(buffer.size()),
                                       buffer.data(), nullptr);
    if (n == 0) break;
    if (n < buffer.size()) return rtl::FromW(buffer.data(), n);
    buffer.resize(n);  // n is the size needed, terminator included
  }
  return path;
}

std::unique_ptr<zip::IArchive> Win32FileSystem::OpenArchive(const rtl::String& path) {
  FileHandle file(::CreateFileW(rtl::W(path), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) throw PathError(messages::kCannotOpenFile, path, ::GetLastError());
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.get(), &size)) throw PathError(messages::kCannotOpenFile, path, ::GetLastError());
  return std::make_unique<Win32Archive>(std::move(file), static_cast<uint64_t>(size.QuadPart),
                                        path);
}

bool Win32FileSystem::DirectoryExists(const rtl::String& path) {
  const DWORD attributes = ::GetFileAttributesW(rtl::W(path));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void Win32FileSystem::ForceDirectories(const rtl::String& dir) {
  if (!Representable(dir)) throw PathError(messages::kCannotCreateDirectory, dir, ERROR_INVALID_NAME);
  RequireHoldableNames(dir);
  if (LongerThanTheSystemTakes(dir)) throw PathError(messages::kCannotCreateDirectory, dir, ERROR_FILENAME_EXCED_RANGE);
  if (DirectoryExists(dir)) return;
  // "." and ".." resolved as text first (the extended-length form is taken as it stands), so
  // that each level is made from the outermost in and no name is made that ".." takes back.
  const rtl::String full = dir.compare(0, 4, u"\\\\?\\") == 0 ? dir : win32::FullPath(dir);
  const size_t root = RootLength(full);
  // One buffer, cut at each separator in turn: no prefix is copied or kept, so memory stays
  // proportional to the path's length.
  std::vector<wchar_t> buffer(full.begin(), full.end());
  buffer.push_back(L'\0');
  for (size_t end = root; end <= full.size(); ++end) {
    if (end < full.size() && !IsSeparator(full[end])) continue;
    if (end == root || IsSeparator(full[end - 1])) continue;  // no name before this separator
    const wchar_t saved = buffer[end];
    buffer[end] = L'\0';
    if (!::CreateDirectoryW(buffer.data(), nullptr)) {
      const DWORD error = ::GetLastError();
      const DWORD attributes = ::GetFileAttributesW(buffer.data());
      // Existing already (or made meanwhile) is fine; whatever else is there is not.
      if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw PathError(messages::kCannotCreateDirectory, rtl::FromW(buffer.data(), end), error);
    }
    buffer[end] = saved;
  }
}

std::unique_ptr<zip::IOutputFile> Win32FileSystem::CreateOutputFile(const rtl::String& path) {
  if (!Representable(path)) throw PathError(messages::kCannotCreateFile, path, ERROR_INVALID_NAME);
  RequireHoldableNames(path);
  // A link here is replaced, never written through (GetFileAttributesW describes the link
  // itself); the open below does not follow one made meanwhile either.
  DWORD existing = ::GetFileAttributesW(rtl::W(path));
  if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_REPARSE_POINT)) {
    const BOOL removed = (existing & FILE_ATTRIBUTE_DIRECTORY) ? ::RemoveDirectoryW(rtl::W(path))
                                                               : ::DeleteFileW(rtl::W(path));
    if (!removed) throw PathError(messages::kCannotCreateFile, path, ::GetLastError());
    existing = INVALID_FILE_ATTRIBUTES;
  }
  // CREATE_ALWAYS refuses to replace a hidden or system file unless the new file asks for
  // the same attributes; the entry's own attributes are set once the file is written.
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  if (existing != INVALID_FILE_ATTRIBUTES && !(existing & FILE_ATTRIBUTE_DIRECTORY)) {
    const DWORD keep = existing & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    if (keep) flags = keep;
  }
  FileHandle file(::CreateFileW(rtl::W(path), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_ALWAYS, flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) throw PathError(messages::kCannotCreateFile, path, ::GetLastError());
  return std::make_unique<Win32OutputFile>(std::move(file), path, flushFilesOnClose_.load());
}

void Win32FileSystem::SetFileTimes(const rtl::String& path, const zip::LocalDateTime& time) {
  FILETIME stamp{};
  if (!ToFileTime(time, stamp)) return;
  // Backup semantics let the same call open a directory.
  FileHandle file(::CreateFileW(rtl::W(path), FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return;
  ::SetFileTime(file.get(), &stamp, nullptr, &stamp);
}

void Win32FileSystem::SetAttributes(const rtl::String& path, uint8_t attributes) {
  constexpr DWORD kSettable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                              FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                              FILE_ATTRIBUTE_NORMAL;
  DWORD value = attributes & kSettable;
  // NORMAL only counts alone; with nothing else it clears every attribute.
  if (value != FILE_ATTRIBUTE_NORMAL) value &= ~DWORD{FILE_ATTRIBUTE_NORMAL};
  if (value == 0) value = FILE_ATTRIBUTE_NORMAL;
  ::SetFileAttributesW(rtl::W(path), value);
}

void Win32FileSystem::CreateLink(const rtl::String& link, const rtl::String& target,
                                         bool directory) {
  if (!Representable(link) || !Representable(target))
    throw PathError(messages::kCannotCreateFile, link, ERROR_INVALID_NAME);
  RequireHoldableNames(link);
  // A later entry replaces what an earlier one (or an earlier update) left at this path: a
  // file or a link, never a real directory.
  const DWORD existing = ::GetFileAttributesW(rtl::W(link));
  if (existing != INVALID_FILE_ATTRIBUTES) {
    if (!(existing & FILE_ATTRIBUTE_DIRECTORY))
      ::DeleteFileW(rtl::W(link));
    else if (existing & FILE_ATTRIBUTE_REPARSE_POINT)
      ::RemoveDirectoryW(rtl::W(link));
  }
  const DWORD kind = directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
  if (::CreateSymbolicLinkW(rtl::W(link), rtl::W(target), kind | kAllowUnprivilegedCreate))
    return;
  DWORD error = ::GetLastError();
  if (error == ERROR_INVALID_PARAMETER) {
    if (::CreateSymbolicLinkW(rtl::W(link), rtl::W(target), kind)) return;
    error = ::GetLastError();
  }
  throw PathError(messages::kCannotCreateFile, link, error);
}

rtl::String Win32FileSystem::DecodeOemName(std::string_view bytes) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  const int n = ::MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), size, nullptr, 0);
  if (n <= 0) return {};
  rtl::String name(static_cast<size_t>(n), u'\0');
  ::MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), size, rtl::W(name), n);
  return name;
}

void Win32FileSystem::CheckEntryPath(const rtl::String& path) {
  if (Representable(path)) RequireHoldableNames(path);
}

// ---- the staged update's operations ----

namespace {

// Read-only is cleared so that the entry can be removed; nothing else changes.
void ClearReadOnly(const rtl::String& path, DWORD attributes) {
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
    ::SetFileAttributesW(rtl::W(path), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
}

}  // namespace

update::PathKind Win32FileSystem::KindOf(const rtl::String& path) {
  if (!Representable(path)) return update::PathKind::Missing;
  const DWORD attributes = ::GetFileAttributesW(rtl::W(path));
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    // Not there; any other failure (a file locked by its owner) means something stands there.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME)
      return update::PathKind::Missing;
    return update::PathKind::File;
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return update::PathKind::Link;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? update::PathKind::Directory : update::PathKind::File;
}

std::optional<update::Identity> Win32FileSystem::IdentityOf(const rtl::String& path) {
  if (!Representable(path)) return std::nullopt;
  // Only attributes are read, with every sharing allowed: no program that holds the file is
  // disturbed, and a link or a folder is opened as itself.
  FileHandle file(::CreateFileW(rtl::W(path), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file || !::GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
  update::Identity identity;
  identity.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? update::PathKind::Link
                  : (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)   ? update::PathKind::Directory
                                                                         : update::PathKind::File;
  identity.volume = info.dwVolumeSerialNumber;
  identity.file = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  // A folder's time changes with every name added to it, a link's with nothing of interest.
  if (identity.kind == update::PathKind::File) {
    identity.size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    identity.lastWrite = static_cast<int64_t>((uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                              info.ftLastWriteTime.dwLowDateTime);
  }
  return identity;
}

void Win32FileSystem::Rename(const rtl::String& from, const rtl::String& to, const rtl::String& named,
                             const update::RenamePatience& patience) {
  if (!Representable(from) || !Representable(to)) throw PathError(messages::kCannotCreateFile, named, ERROR_INVALID_NAME);
  // Neither copied across volumes nor replacing; on disk before it returns.
  const DWORD error = MoveWhileHeld(from, to, MOVEFILE_WRITE_THROUGH, patience);
  if (error != ERROR_SUCCESS) throw PathError(messages::kCannotCreateFile, named, error);
}

void Win32FileSystem::MakeDirectory(const rtl::String& path) {
  if (!Representable(path)) throw PathError(messages::kCannotCreateDirectory, path, ERROR_INVALID_NAME);
  if (!::CreateDirectoryW(rtl::W(path), nullptr)) throw PathError(messages::kCannotCreateDirectory, path, ::GetLastError());
}

void Win32FileSystem::RemoveEmptyDirectory(const rtl::String& path) {
  ClearReadOnly(path, ::GetFileAttributesW(rtl::W(path)));
  if (!::RemoveDirectoryW(rtl::W(path))) throw PathError(messages::kCannotRemoveDirectory, path, ::GetLastError());
}

void Win32FileSystem::DeleteEntry(const rtl::String& path) {
  const DWORD attributes = ::GetFileAttributesW(rtl::W(path));
  ClearReadOnly(path, attributes);
  // A link to a directory is removed as a directory; what it leads to stays.
  const bool directory = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  if (!(directory ? ::RemoveDirectoryW(rtl::W(path)) : ::DeleteFileW(rtl::W(path))))
    throw PathError(messages::kCannotDeleteFile, path, ::GetLastError());
}

std::vector<rtl::String> Win32FileSystem::List(const rtl::String& dir) {
  const rtl::String pattern = dir.empty() ? rtl::String(u"*")
                              : (dir.back() == u'\\' || dir.back() == u':') ? dir + u"*"
                                                                              : dir + u"\\*";
  WIN32_FIND_DATAW data;
  FindHandle find(::FindFirstFileW(rtl::W(pattern), &data));
  std::vector<rtl::String> names;
  if (!find) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return names;
    throw PathError(messages::kCannotReadDirectory, dir, error);
  }
  do {
    const rtl::String name = rtl::FromW(data.cFileName);
    if (name != u"." && name != u"..") names.push_back(name);
  } while (::FindNextFileW(find.get(), &data));
  const DWORD error = ::GetLastError();
  if (error != ERROR_NO_MORE_FILES) throw PathError(messages::kCannotReadDirectory, dir, error);
  return names;
}

void Win32FileSystem::Hide(const rtl::String& path) {
  const DWORD attributes = ::GetFileAttributesW(rtl::W(path));
  if (attributes != INVALID_FILE_ATTRIBUTES) ::SetFileAttributesW(rtl::W(path), attributes | FILE_ATTRIBUTE_HIDDEN);
}

bool Win32FileSystem::FileExists(const rtl::String& path) { return rtl::FileExists(path); }

bool Win32FileSystem::MoveAside(const rtl::String& from, const rtl::String& to) { return rtl::MoveFile(from, to); }

rtl::String Win32FileSystem::FullPath(const rtl::String& path) { return win32::FullPath(path); }

void Win32FileSystem::FlushFilesOnClose(bool on) { flushFilesOnClose_.store(on); }

std::unique_ptr<update::ILock> Win32FileSystem::TryLock(const rtl::String& lockFile) { return TryFileLock(lockFile); }

}  // namespace win32
