#include "platform/win32/file_lock.hpp"

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/messages.hpp"
#include "platform/win32/native_path.hpp"
#include "platform/win32/path_error.hpp"
#include "platform/win32/unique_handle.hpp"
#include "rtl/wide.hpp"

namespace win32 {
namespace {

namespace messages = platform::messages;

// The system's own upper case, as it compares names; the text as it is if it cannot say.
rtl::String UpperCase(const rtl::String& text) {
  if (text.empty()) return text;
  const int length = static_cast<int>(text.size());
  rtl::String upper(text.size(), u'\0');
  const int made = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, rtl::W(text), length,
                                   rtl::W(upper), length, nullptr, nullptr, 0);
  return made == length ? upper : text;
}

uint64_t Fnv1a64(const rtl::String& text) {
  uint64_t hash = 0xcbf29ce484222325u;
  for (const char16_t unit : text) {
    for (const unsigned byte : {unit & 0xFFu, unsigned{unit} >> 8}) {
      hash ^= byte;
      hash *= 0x100000001b3u;
    }
  }
  return hash;
}

// The folder of an absolute path, without a separator at its end.
rtl::String FolderOf(const rtl::String& full) {
  const size_t separator = full.find_last_of(u"\\/");
  return separator == rtl::String::npos ? full : full.substr(0, separator);
}

// The mutex of one TryFileLock, owned by the thread that waited for it.
class OwnedMutex {
 public:
  explicit OwnedMutex(KernelHandle mutex) : mutex_(std::move(mutex)) {}
  OwnedMutex(const OwnedMutex&) = delete;
  OwnedMutex& operator=(const OwnedMutex&) = delete;
  // Once for every wait that took it: within one process the mutex counts them.
  ~OwnedMutex() { ::ReleaseMutex(mutex_.get()); }

 private:
  KernelHandle mutex_;
};

class FileLock : public update::ILock {
 public:
  explicit FileLock(KernelHandle mutex) : mutex_(std::move(mutex)) {}
  void Hold(FileHandle file) { file_ = std::move(file); }

 private:
  OwnedMutex mutex_;  // let go last,
  FileHandle file_;   // after the file is closed and so deleted
};

void WriteProcessId(HANDLE file, const rtl::String& path) {
  const std::string pid = std::to_string(::GetCurrentProcessId()) + "\r\n";
  DWORD put = 0;
  LARGE_INTEGER start{};
  if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) || !::SetEndOfFile(file) ||
      !::WriteFile(file, pid.data(), static_cast<DWORD>(pid.size()), &put, nullptr) ||
      !::FlushFileBuffers(file))
    throw PathError(messages::kCannotWriteFile, path, ::GetLastError());
  if (put != pid.size()) throw PathError(messages::kCannotWriteFile, path, ERROR_WRITE_FAULT);
}

}  // namespace

rtl::String LockMutexName(const rtl::String& folder) {
  const uint64_t hash = Fnv1a64(UpperCase(folder));
  static constexpr char16_t kDigits[] = u"0123456789abcdef";
  rtl::String name = u"Local\\Kelbrin.";
  for (int shift = 60; shift >= 0; shift -= 4) name += kDigits[(hash >> shift) & 0xF];
  return name;
}

std::unique_ptr<update::ILock> TryFileLock(const rtl::String& lockFile) {
  const std::optional<std::wstring> native = NativePath(lockFile);
  if (!native) throw PathError(messages::kCannotCreateFile, lockFile, ERROR_INVALID_NAME);
  const rtl::String full = FullPath(lockFile);
  KernelHandle mutex(::CreateMutexW(nullptr, FALSE, rtl::W(LockMutexName(FolderOf(full)))));
  if (!mutex) throw PathError(messages::kCannotCreateFile, lockFile, ::GetLastError());
  // Abandoned: its holder ended without letting go, and this wait takes it over.
  const DWORD waited = ::WaitForSingleObject(mutex.get(), 0);
  if (waited == WAIT_TIMEOUT) return nullptr;
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED)
    throw PathError(messages::kCannotCreateFile, lockFile, ::GetLastError());
  // From here every way out lets the mutex go.
  auto lock = std::make_unique<FileLock>(std::move(mutex));
  const DWORD attributes = ::GetFileAttributesW(native->c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    throw NotRegularError(messages::kCannotCreateFile, lockFile);
  // A file left by a machine that went down is opened as it is and taken over.
  FileHandle file(::CreateFileW(
      native->c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
      FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_SHARING_VIOLATION) return nullptr;  // held by another open of it
    throw PathError(messages::kCannotCreateFile, lockFile, error);
  }
  // A link put there meanwhile was opened as itself: it goes when the handle closes.
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.get(), &info))
    throw PathError(messages::kCannotCreateFile, lockFile, ::GetLastError());
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))
    throw NotRegularError(messages::kCannotCreateFile, lockFile);
  WriteProcessId(file.get(), lockFile);
  lock->Hold(std::move(file));
  return lock;
}

}  // namespace win32
