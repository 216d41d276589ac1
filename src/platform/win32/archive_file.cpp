/*
 * Opens an existing file for shared reading, takes its size once, and hands both to an object that
 * serves reads at any offset. Since the share mode denies writers while the handle is open, that
 * size stays a valid bound for each read. Failures are thrown with the caller's path and the
 * system's error code.
 */
#include "platform/win32/archive_file.hpp"

#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "platform/messages.hpp"
#include "platform/win32/native_path.hpp"
#include "platform/win32/path_error.hpp"
#include "platform/win32/transfer_size.hpp"
#include "platform/win32/unique_handle.hpp"

namespace win32 {
namespace {

namespace messages = platform::messages;

class ArchiveFile : public zip::IArchive {
 public:
  ArchiveFile(FileHandle file, uint64_t size, rtl::String path)
      : file_(std::move(file)), size_(size), path_(std::move(path)) {}

  uint64_t Size() override { return size_; }

  // Each read names its own offset, so threads never share a file position.
  size_t ReadAt(uint64_t offset, void* buffer, size_t count) override {
    if (offset >= size_) return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < count) {
      const uint64_t at = offset + done;
      // The offset is split into two 32-bit halves: 0x100000005 gives Offset 5 and OffsetHigh 1.
      // The handle was opened without FILE_FLAG_OVERLAPPED, so the call still returns only when
      // the read is finished.
      OVERLAPPED where{};
      where.Offset = static_cast<DWORD>(at);
      where.OffsetHigh = static_cast<DWORD>(at >> 32);
      const DWORD want = static_cast<DWORD>(std::min(count - done, kMaxTransfer));
      DWORD got = 0;
      if (!::ReadFile(file_.get(), out + done, want, &got, &where)) {
        const DWORD error = ::GetLastError();
        // With an OVERLAPPED, a read that starts at the end fails with this code instead of giving
        // 0 bytes; the caller then gets the shorter count.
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
  rtl::String path_;  // as the caller gave it, for the failure texts
};

}  // namespace

std::unique_ptr<zip::IArchive> OpenArchiveFile(const rtl::String& path) {
  const std::optional<std::wstring> native = NativePath(path);
  if (!native) throw PathError(messages::kCannotOpenFile, path, ERROR_INVALID_NAME);
  FileHandle file(::CreateFileW(native->c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) throw PathError(messages::kCannotOpenFile, path, ::GetLastError());
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.get(), &size))
    throw PathError(messages::kCannotOpenFile, path, ::GetLastError());
  return std::make_unique<ArchiveFile>(std::move(file), static_cast<uint64_t>(size.QuadPart), path);
}

}  // namespace win32
