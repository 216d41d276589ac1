#include "platform/posix/archive_file.hpp"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/messages.hpp"
#include "platform/posix/path_error.hpp"

namespace posix {

// Archives and entries beyond 2 GiB on 32-bit systems too (the build defines _FILE_OFFSET_BITS).
static_assert(sizeof(off_t) == 8, "a 64-bit off_t");

ArchiveFile::ArchiveFile(UniqueFd fd, uint64_t size, rtl::String path)
    : fd_(std::move(fd)), size_(size), path_(std::move(path)) {}

size_t ArchiveFile::ReadAt(uint64_t offset, void* buffer, size_t count) {
  if (offset >= size_) return 0;  // also keeps offsets of 2^63 and more from pread
  auto* out = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < count) {
    ssize_t got = ::pread(fd_.Get(), out + done, count - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw PathError(platform::messages::kCannotReadFile, path_, errno);
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

}  // namespace posix
