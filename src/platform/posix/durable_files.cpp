// The staged update's small files on POSIX: written whole or not at all and on disk before the
// next step, read back without following a link, and the folders that name them flushed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/messages.hpp"
#include "platform/posix/native_path.hpp"
#include "platform/posix/path_error.hpp"
#include "platform/posix/unique_fd.hpp"
#include "platform/posix/zip_file_system.hpp"

namespace posix {
namespace {

namespace messages = platform::messages;

// The most ReadSmallFile gives: a journal is far smaller, and nothing read is ever unbounded.
constexpr off_t kSmallFileLimit = off_t{64} << 20;

// The folder that holds the last name of `native`.
std::string FolderOf(const std::string& native) {
  const size_t slash = native.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : native.substr(0, slash);
}

void FlushFolder(const std::string& native, const rtl::String& shown) {
  UniqueFd fd(::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) throw PathError(messages::kCannotWriteFile, shown, errno);
  // EINVAL: a file system that keeps nothing to flush for a folder.
  if (::fsync(fd.Get()) != 0 && errno != EINVAL)
    throw PathError(messages::kCannotWriteFile, shown, errno);
}

void WriteAll(int fd, const std::string& bytes, const rtl::String& path) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) throw PathError(messages::kCannotWriteFile, path, put < 0 ? errno : EIO);
    done += static_cast<size_t>(put);
  }
}

// Removes the file it names unless told that it was put in place.
class RemovedUnlessKept {
 public:
  explicit RemovedUnlessKept(std::string native) : native_(std::move(native)) {}
  RemovedUnlessKept(const RemovedUnlessKept&) = delete;
  RemovedUnlessKept& operator=(const RemovedUnlessKept&) = delete;
  ~RemovedUnlessKept() {
    if (!kept_) ::unlink(native_.c_str());
  }
  void Keep() { kept_ = true; }

 private:
  std::string native_;
  bool kept_ = false;
};

}  // namespace

void PosixFileSystem::WriteDurably(const rtl::String& path, const std::string& bytes) {
  const std::optional<std::string> nativePath = NativePath(path);
  if (!nativePath) throw PathError(messages::kCannotCreateFile, path, EINVAL);
  const std::string& native = *nativePath;
  const rtl::String fresh = path + u".new";
  const std::string nativeFresh = native + ".new";
  // The rename below would replace a link rather than follow it; a link or a folder here is
  // refused all the same, since nothing of ours puts one there.
  struct stat st;
  if (::lstat(native.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    throw NotRegularError(messages::kCannotCreateFile, path);
  // What an ended run left at the new name goes first: a file or a link is removed, never
  // written through, and no other name of that file is changed.
  if (::lstat(nativeFresh.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) &&
      ::unlink(nativeFresh.c_str()) != 0)
    throw PathError(messages::kCannotCreateFile, fresh, errno);
  UniqueFd fd(
      ::open(nativeFresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd) throw PathError(messages::kCannotCreateFile, fresh, errno);
  RemovedUnlessKept written(nativeFresh);
  WriteAll(fd.Get(), bytes, fresh);
  if (::fsync(fd.Get()) != 0) throw PathError(messages::kCannotWriteFile, fresh, errno);
  if (::close(fd.Release()) != 0) throw PathError(messages::kCannotWriteFile, fresh, errno);
  if (::rename(nativeFresh.c_str(), native.c_str()) != 0)
    throw PathError(messages::kCannotCreateFile, path, errno);
  written.Keep();
  folders_.Forget();  // a name was replaced
  const std::string folder = FolderOf(native);
  FlushFolder(folder, rtl::Utf8ToString(folder));
}

std::optional<std::string> PosixFileSystem::ReadSmallFile(const rtl::String& path) {
  const std::optional<std::string> native = NativePath(path);
  if (!native) return std::nullopt;
  // O_NONBLOCK: the open of a FIFO would wait for a writer.
  UniqueFd fd(::open(native->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return std::nullopt;
  struct stat st;
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kSmallFileLimit)
    return std::nullopt;
  std::string content;
  content.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return content;
    // It may grow while it is read.
    if (content.size() + static_cast<size_t>(got) > static_cast<size_t>(kSmallFileLimit))
      return std::nullopt;
    content.append(buffer, static_cast<size_t>(got));
  }
}

void PosixFileSystem::FlushVolume(const rtl::String& path) {
  const std::optional<std::string> native = path.empty() ? std::string(".") : NativePath(path);
  if (!native) throw PathError(messages::kCannotWriteFile, path, EINVAL);
  UniqueFd fd(::open(native->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) throw PathError(messages::kCannotWriteFile, path, errno);
  if (::syncfs(fd.Get()) != 0) throw PathError(messages::kCannotWriteFile, path, errno);
}

void PosixFileSystem::FlushDirectory(const rtl::String& dir) {
  const std::optional<std::string> native = dir.empty() ? std::string(".") : NativePath(dir);
  if (!native) throw PathError(messages::kCannotWriteFile, dir, EINVAL);
  FlushFolder(*native, dir);
}

}  // namespace posix
