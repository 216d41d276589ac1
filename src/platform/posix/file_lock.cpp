#include "platform/posix/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/messages.hpp"
#include "platform/posix/native_path.hpp"
#include "platform/posix/path_error.hpp"
#include "platform/posix/unique_fd.hpp"

namespace posix {
namespace {

namespace messages = platform::messages;

// A holder removes the file before it lets the flock go, so whoever opened the file just
// before that holds a flock on a file no longer at the path and opens again. Each such try
// means that another process took and released the lock meanwhile: a few are plenty.
constexpr int kTries = 8;

class FileLock : public update::ILock {
 public:
  FileLock(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  // Removed while still held, so that no one takes a file that is about to go (fd_ closes after).
  ~FileLock() override { ::unlink(path_.c_str()); }
  int Fd() const { return fd_.Get(); }

 private:
  UniqueFd fd_;
  std::string path_;  // absolute: the working directory may change while it is held
};

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whatever an earlier holder left is replaced by this process's id, on disk.
void WriteProcessId(int fd, const rtl::String& path) {
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) != 0) throw PathError(messages::kCannotWriteFile, path, errno);
  const ssize_t put = ::pwrite(fd, pid.data(), pid.size(), 0);
  if (put != static_cast<ssize_t>(pid.size()))
    throw PathError(messages::kCannotWriteFile, path, put < 0 ? errno : EIO);
  if (::fsync(fd) != 0) throw PathError(messages::kCannotWriteFile, path, errno);
}

}  // namespace

std::unique_ptr<update::ILock> TryFileLock(const rtl::String& lockFile) {
  const std::optional<std::string> nativePath = NativePath(FullPath(lockFile));
  if (!nativePath) throw PathError(messages::kCannotCreateFile, lockFile, EINVAL);
  const std::string& native = *nativePath;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    // O_NONBLOCK: a FIFO put there must not make the open wait.
    UniqueFd fd(
        ::open(native.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    if (!fd) throw PathError(messages::kCannotCreateFile, lockFile, errno);
    struct stat held;
    if (::fstat(fd.Get(), &held) != 0)
      throw PathError(messages::kCannotCreateFile, lockFile, errno);
    if (!S_ISREG(held.st_mode)) throw NotRegularError(messages::kCannotCreateFile, lockFile);
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return nullptr;
      if (errno == EINTR) continue;
      throw PathError(messages::kCannotCreateFile, lockFile, errno);
    }
    // The flock of a file that its holder removed meanwhile guards nothing.
    struct stat named;
    if (::lstat(native.c_str(), &named) != 0 || !SameFile(held, named)) continue;
    auto lock = std::make_unique<FileLock>(std::move(fd), native);
    WriteProcessId(lock->Fd(), lockFile);
    return lock;
  }
  return nullptr;
}

}  // namespace posix
