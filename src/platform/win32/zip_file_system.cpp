// The ZIP engine's operations of the Win32 file system. Every path is checked by the entry-name
// rules as the caller gave it, and only then handed to the system in its native form.
#include "platform/win32/zip_file_system.hpp"

#include <windows.h>

#include "platform/messages.hpp"
#include "platform/win32/archive_file.hpp"
#include "platform/win32/folder_maker.hpp"
#include "platform/win32/local_time.hpp"
#include "platform/win32/native_path.hpp"
#include "platform/win32/output_file.hpp"
#include "platform/win32/path_error.hpp"
#include "platform/win32/unique_handle.hpp"
#include "platform/win32/win32_error.hpp"
#include "platform/win32/windows_names.hpp"
#include "rtl/exception.hpp"
#include "rtl/wide.hpp"

namespace win32 {
namespace {

// Older Windows rejects this flag with ERROR_INVALID_PARAMETER; newer ones honour it in
// developer mode, so a link is made without elevation where the system allows it.
constexpr DWORD kAllowUnprivilegedCreate = 0x2;

namespace messages = platform::messages;

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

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
  throw messages::PathFailure(messages::kCannotCreateFile, full,
                              SystemErrorText(ERROR_INVALID_NAME));
}

// Only the string limit of the system: the extended form lifts every shorter one.
bool LongerThanTheSystemTakes(const std::wstring& native) { return native.size() >= kLongestPath; }

bool IsDirectory(const std::wstring& native) {
  const DWORD attributes = ::GetFileAttributesW(native.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::unique_ptr<zip::IArchive> Win32FileSystem::OpenArchive(const rtl::String& path) {
  return OpenArchiveFile(path);
}

bool Win32FileSystem::DirectoryExists(const rtl::String& path) {
  const std::optional<std::wstring> native = NativePath(path);
  return native && IsDirectory(*native);
}

void Win32FileSystem::ForceDirectories(const rtl::String& dir) {
  const std::optional<std::wstring> native = NativePath(dir);
  if (!native) throw PathError(messages::kCannotCreateDirectory, dir, ERROR_INVALID_NAME);
  RequireHoldableNames(dir);
  if (LongerThanTheSystemTakes(*native))
    throw PathError(messages::kCannotCreateDirectory, dir, ERROR_FILENAME_EXCED_RANGE);
  if (IsDirectory(*native)) return;
  MakeFolders(dir, *native);
}

std::unique_ptr<zip::IOutputFile> Win32FileSystem::CreateOutputFile(const rtl::String& path) {
  const std::optional<std::wstring> native = NativePath(path);
  if (!native) throw PathError(messages::kCannotCreateFile, path, ERROR_INVALID_NAME);
  RequireHoldableNames(path);
  // A link here is replaced, never written through (GetFileAttributesW describes the link
  // itself); the open below does not follow one made meanwhile either.
  DWORD existing = ::GetFileAttributesW(native->c_str());
  if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_REPARSE_POINT)) {
    const BOOL removed = (existing & FILE_ATTRIBUTE_DIRECTORY) ? ::RemoveDirectoryW(native->c_str())
                                                               : ::DeleteFileW(native->c_str());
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
  FileHandle file(::CreateFileW(native->c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_ALWAYS, flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) throw PathError(messages::kCannotCreateFile, path, ::GetLastError());
  return std::make_unique<OutputFile>(std::move(file), path, flushFilesOnClose_.load());
}

void Win32FileSystem::SetFileTimes(const rtl::String& path, const zip::LocalDateTime& time) {
  FILETIME stamp{};
  const std::optional<std::wstring> native = NativePath(path);
  if (!native || !ToFileTime(time, stamp)) return;
  // Backup semantics let the same call open a directory.
  FileHandle file(::CreateFileW(native->c_str(), FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return;
  ::SetFileTime(file.get(), &stamp, nullptr, &stamp);
}

void Win32FileSystem::SetAttributes(const rtl::String& path, uint8_t attributes) {
  constexpr DWORD kSettable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                              FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                              FILE_ATTRIBUTE_NORMAL;
  const std::optional<std::wstring> native = NativePath(path);
  if (!native) return;
  DWORD value = attributes & kSettable;
  // NORMAL only counts alone; with nothing else it clears every attribute.
  if (value != FILE_ATTRIBUTE_NORMAL) value &= ~DWORD{FILE_ATTRIBUTE_NORMAL};
  if (value == 0) value = FILE_ATTRIBUTE_NORMAL;
  ::SetFileAttributesW(native->c_str(), value);
}

void Win32FileSystem::CreateLink(const rtl::String& link, const rtl::String& target,
                                 bool directory) {
  // The target is stored as the entry gives it (relative to the link's folder, as a rule).
  const std::optional<std::wstring> native = NativePath(link);
  if (!native || !Representable(target))
    throw PathError(messages::kCannotCreateFile, link, ERROR_INVALID_NAME);
  RequireHoldableNames(link);
  // A later entry replaces what an earlier one (or an earlier update) left at this path: a
  // file or a link, never a real directory.
  const DWORD existing = ::GetFileAttributesW(native->c_str());
  if (existing != INVALID_FILE_ATTRIBUTES) {
    if (!(existing & FILE_ATTRIBUTE_DIRECTORY))
      ::DeleteFileW(native->c_str());
    else if (existing & FILE_ATTRIBUTE_REPARSE_POINT)
      ::RemoveDirectoryW(native->c_str());
  }
  const DWORD kind = directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
  if (::CreateSymbolicLinkW(native->c_str(), rtl::W(target), kind | kAllowUnprivilegedCreate))
    return;
  DWORD error = ::GetLastError();
  if (error == ERROR_INVALID_PARAMETER) {
    if (::CreateSymbolicLinkW(native->c_str(), rtl::W(target), kind)) return;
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

}  // namespace win32
