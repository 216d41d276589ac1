/*
 * Writes, stamps and closes a file through one owned descriptor; SetTimes belongs after the last
 * Write, which would renew the time, and before Close, which gives the descriptor up.
 */
#include "platform/posix/output_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <utility>

#include "platform/messages.hpp"
#include "platform/posix/local_time.hpp"
#include "platform/posix/path_error.hpp"

namespace posix {

namespace messages = platform::messages;

OutputFile::OutputFile(UniqueFd fd, rtl::String path, bool flushOnClose)
    : fd_(std::move(fd)), path_(std::move(path)), flushOnClose_(flushOnClose) {}

void OutputFile::Write(const void* data, size_t count) {
  const auto* in = static_cast<const char*>(data);
  while (count > 0) {
    ssize_t put = ::write(fd_.Get(), in, count);
    if (put < 0 && errno == EINTR) continue;
    // Taking 3 of 10 bytes loops for the other 7; a result of 0 sets no errno, hence EIO.
    if (put <= 0) throw PathError(messages::kCannotWriteFile, path_, put < 0 ? errno : EIO);
    in += put;
    count -= static_cast<size_t>(put);
  }
}

void OutputFile::Close() {
  // Released first: a failed close is not retried by the destructor.
  const int fd = fd_.Release();
  // A second Close does nothing.
  if (fd < 0) return;
  if (flushOnClose_ && ::fsync(fd) != 0) {
    // Saved because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    throw PathError(messages::kCannotWriteFile, path_, error);
  }
  if (::close(fd) != 0) throw PathError(messages::kCannotWriteFile, path_, errno);
}

bool OutputFile::SetTimes(const zip::LocalDateTime& time) {
  const std::time_t stamp = LocalStamp(time);
  // A time with no stamp counts as success and leaves the file's own.
  return stamp == static_cast<std::time_t>(-1) ||
         ::futimens(fd_.Get(), LastWriteTime(stamp).times) == 0;
}

}  // namespace posix
