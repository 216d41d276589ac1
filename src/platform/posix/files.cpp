// The run-time file helpers on POSIX, with the same existence rules as on Windows, so that
// those rules can be tested natively. Paths are used as UTF-8 with '/' as the separator.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/posix/unique_fd.hpp"
#include "platform/files.hpp"

namespace rtl {

namespace {

bool IsAbsence(int error) {
  return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == ELOOP;
}

// A link counts when its target opens for reading (and is not a directory), or is busy.
bool LinkTargetIsFile(const std::string& path) {
  posix::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.Get() < 0) return errno == EBUSY || errno == ETXTBSY;
  struct stat st;
  return ::fstat(fd.Get(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The directory search: the parent's listing has a non-directory entry of that name.
bool ListedAsFile(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  posix::DirectoryStream listing(dir.c_str());
  if (!listing) return false;
  while (const dirent* e = listing.Next()) {
    if (name == e->d_name) return e->d_type != DT_DIR;
  }
  return false;
}

bool CopyFile(const std::string& from, const std::string& to) {
  posix::UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.Get() < 0) return false;
  struct stat st;
  if (::fstat(in.Get(), &st) != 0) return false;
  posix::UniqueFd out(
      ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777));
  if (out.Get() < 0) return false;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(in.Get(), buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0 || ::write(out.Get(), buffer, static_cast<size_t>(n)) != n) {
      ::unlink(to.c_str());
      return false;
    }
  }
}

}  // namespace

bool FileExists(const String& path) {
  const std::string p = StringToUtf8(path);
  if (p.empty()) return false;
  struct stat st;
  if (::lstat(p.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return false;
    if (S_ISLNK(st.st_mode)) return LinkTargetIsFile(p);
    return true;
  }
  if (IsAbsence(errno)) return false;
  return ListedAsFile(p);
}

bool DeleteFile(const String& path) { return ::unlink(StringToUtf8(path).c_str()) == 0; }

bool MoveFile(const String& from, const String& to) {
  const std::string src = StringToUtf8(from);
  const std::string dst = StringToUtf8(to);
  if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EXDEV) return false;
  // Another volume: copy (never over an existing file), then remove the original.
  if (!CopyFile(src, dst)) return false;
  if (::unlink(src.c_str()) != 0) {
    ::unlink(dst.c_str());
    return false;
  }
  return true;
}

bool MoveFileReplacing(const String& from, const String& to) {
  const std::string src = StringToUtf8(from);
  const std::string dst = StringToUtf8(to);
  if (::rename(src.c_str(), dst.c_str()) == 0) return true;
  if (errno != EXDEV) return false;
  // Another volume: clear the way, then move as usual.
  ::unlink(dst.c_str());
  return MoveFile(from, to);
}

}  // namespace rtl
