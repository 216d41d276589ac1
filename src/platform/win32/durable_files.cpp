// The staged update's small files on Win32: written whole or not at all and on disk before the
// next step, read back without following a link, and the folders that name them flushed.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/messages.hpp"
#include "platform/win32/held_file_retry.hpp"
#include "platform/win32/native_path.hpp"
#include "platform/win32/path_error.hpp"
#include "platform/win32/unique_handle.hpp"
#include "platform/win32/zip_file_system.hpp"

namespace win32 {
namespace {

namespace messages = platform::messages;

// The most ReadSmallFile gives: a journal is far smaller, and nothing read is ever unbounded.
constexpr uint64_t kSmallFileLimit = uint64_t{64} << 20;
constexpr DWORD kChunk = 1u << 20;

// The folder that holds the last name of an absolute path; a drive's root keeps its separator.
rtl::String FolderOf(const rtl::String& full) {
  const size_t separator = full.find_last_of(u"\\/");
  if (separator == rtl::String::npos) return u".";
  rtl::String folder = full.substr(0, separator);
  if (folder.empty() || folder.back() == u':') folder += u'\\';
  return folder;
}

// Refusals that say only that this folder cannot be flushed by a handle: the system keeps its
// entries on disk its own way there (NTFS journals them, and our renames write through).
bool NothingToFlush(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_FUNCTION ||
         error == ERROR_NOT_SUPPORTED;
}

void FlushFolder(const rtl::String& dir) {
  const std::optional<std::wstring> native = NativePath(dir);
  if (!native) throw PathError(messages::kCannotWriteFile, dir, ERROR_INVALID_NAME);
  FileHandle folder(::CreateFileW(native->c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!folder) {
    const DWORD error = ::GetLastError();
    if (NothingToFlush(error)) return;
    throw PathError(messages::kCannotWriteFile, dir, error);
  }
  if (!::FlushFileBuffers(folder.get())) {
    const DWORD error = ::GetLastError();
    if (!NothingToFlush(error)) throw PathError(messages::kCannotWriteFile, dir, error);
  }
}

// What an ended run left at `path` (`native`): a file or a link goes (read-only or not), never
// followed.
void RemoveLeftover(const rtl::String& path, const std::wstring& native) {
  const DWORD attributes = ::GetFileAttributesW(native.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  BOOL removed = TRUE;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? ::RemoveDirectoryW(native.c_str())
                                                      : ::DeleteFileW(native.c_str());
  } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    if (attributes & FILE_ATTRIBUTE_READONLY)
      ::SetFileAttributesW(native.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    removed = ::DeleteFileW(native.c_str());
  }  // a folder stays, and the creation below fails on it
  if (!removed) throw PathError(messages::kCannotCreateFile, path, ::GetLastError());
}

// Deletes the file it names unless told that it was put in place.
class DeletedUnlessKept {
 public:
  explicit DeletedUnlessKept(std::wstring native) : native_(std::move(native)) {}
  DeletedUnlessKept(const DeletedUnlessKept&) = delete;
  DeletedUnlessKept& operator=(const DeletedUnlessKept&) = delete;
  ~DeletedUnlessKept() {
    if (!kept_) ::DeleteFileW(native_.c_str());
  }
  void Keep() { kept_ = true; }

 private:
  std::wstring native_;
  bool kept_ = false;
};

}  // namespace

void Win32FileSystem::WriteDurably(const rtl::String& path, const std::string& bytes) {
  const std::optional<std::wstring> native = NativePath(path);
  if (!native) throw PathError(messages::kCannotCreateFile, path, ERROR_INVALID_NAME);
  const rtl::String fresh = path + u".new";
  const std::wstring nativeFresh = *native + L".new";
  // Replacing would take a link's place rather than follow it; a link or folder here is
  // refused all the same, since nothing of ours puts one there.
  const DWORD existing = ::GetFileAttributesW(native->c_str());
  if (existing != INVALID_FILE_ATTRIBUTES &&
      (existing & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
    throw NotRegularError(messages::kCannotCreateFile, path);
  RemoveLeftover(fresh, nativeFresh);
  FileHandle file(::CreateFileW(nativeFresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) throw PathError(messages::kCannotCreateFile, fresh, ::GetLastError());
  DeletedUnlessKept written(nativeFresh);
  for (size_t done = 0; done < bytes.size();) {
    const DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, kChunk));
    DWORD put = 0;
    if (!::WriteFile(file.get(), bytes.data() + done, want, &put, nullptr))
      throw PathError(messages::kCannotWriteFile, fresh, ::GetLastError());
    if (put == 0) throw PathError(messages::kCannotWriteFile, fresh, ERROR_WRITE_FAULT);
    done += put;
  }
  if (!::FlushFileBuffers(file.get()))
    throw PathError(messages::kCannotWriteFile, fresh, ::GetLastError());
  if (!::CloseHandle(file.release()))
    throw PathError(messages::kCannotWriteFile, fresh, ::GetLastError());
  // A scanner may look at the new file for a moment; the window waits no longer than that.
  const DWORD error =
      MoveWhileHeld(nativeFresh, *native, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH, {});
  if (error != ERROR_SUCCESS) throw PathError(messages::kCannotCreateFile, path, error);
  written.Keep();
  FlushFolder(FolderOf(FullPath(path)));
}

std::optional<std::string> Win32FileSystem::ReadSmallFile(const rtl::String& path) {
  const std::optional<std::wstring> native = NativePath(path);
  if (!native) return std::nullopt;
  // Backup semantics open a folder too, so that it is refused below like a link.
  FileHandle file(
      ::CreateFileW(native->c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file || ::GetFileType(file.get()) != FILE_TYPE_DISK) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
    return std::nullopt;
  const uint64_t size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  if (size > kSmallFileLimit) return std::nullopt;
  std::string content;
  content.reserve(static_cast<size_t>(size));
  std::string buffer(kChunk, '\0');
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer.data(), kChunk, &got, nullptr)) return std::nullopt;
    if (got == 0) return content;
    // It may grow while it is read.
    if (content.size() + got > kSmallFileLimit) return std::nullopt;
    content.append(buffer.data(), got);
  }
}

void Win32FileSystem::FlushVolume(const rtl::String& path) { FlushDirectory(path); }

void Win32FileSystem::FlushDirectory(const rtl::String& dir) {
  FlushFolder(dir.empty() ? rtl::String(u".") : dir);
}

}  // namespace win32
