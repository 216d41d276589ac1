// The ZIP engine's operations of the POSIX file system.
#include "platform/posix/zip_file_system.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "platform/messages.hpp"
#include "platform/posix/archive_file.hpp"
#include "platform/posix/local_time.hpp"
#include "platform/posix/native_path.hpp"
#include "platform/posix/output_file.hpp"
#include "platform/posix/path_error.hpp"
#include "platform/posix/unique_fd.hpp"
#include "zip/format/dos_attributes.hpp"

namespace posix {

namespace {

namespace messages = platform::messages;

bool IsDirectory(const std::string& native) {
  struct stat st;
  return ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::unique_ptr<zip::IArchive> PosixFileSystem::OpenArchive(const rtl::String& path) {
  const std::optional<std::string> native = NativePath(path);
  if (!native) throw PathError(messages::kCannotOpenFile, path, ENOENT);
  // Without O_NONBLOCK the open of a FIFO would wait for a writer.
  UniqueFd fd(::open(native->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.Get() < 0) throw PathError(messages::kCannotOpenFile, path, errno);
  struct stat st;
  if (::fstat(fd.Get(), &st) != 0) throw PathError(messages::kCannotOpenFile, path, errno);
  if (S_ISDIR(st.st_mode)) throw PathError(messages::kCannotOpenFile, path, EISDIR);
  if (!S_ISREG(st.st_mode)) throw NotRegularError(messages::kCannotOpenFile, path);
  archiveDevice_ = st.st_dev;
  archiveInode_ = st.st_ino;
  haveArchive_ = true;
  return std::make_unique<ArchiveFile>(std::move(fd), static_cast<uint64_t>(st.st_size), path);
}

bool PosixFileSystem::DirectoryExists(const rtl::String& path) {
  const std::optional<std::string> native = NativePath(path);
  return native && IsDirectory(*native);
}

void PosixFileSystem::ForceDirectories(const rtl::String& dir) {
  std::optional<std::string> native = NativePath(dir);
  if (!native) throw PathError(messages::kCannotCreateDirectory, dir, EINVAL);
  // The system takes no longer path: refused before anything is made.
  if (native->size() >= PATH_MAX)
    throw PathError(messages::kCannotCreateDirectory, dir, ENAMETOOLONG);
  folders_.Make(std::move(*native));
}

std::unique_ptr<zip::IOutputFile> PosixFileSystem::CreateOutputFile(const rtl::String& path) {
  const std::optional<std::string> native = NativePath(path);
  if (!native) throw PathError(messages::kCannotCreateFile, path, EINVAL);
  // Mostly the name is new: then the file made is regular, empty and not the archive, and
  // nothing else needs asking. The flags but O_EXCL and O_NONBLOCK are the ones below, so that
  // any other failure is the one they give.
  UniqueFd fd(::open(native->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  // FlushVolume writes the data of every file at once.
  const bool flush = false;
  if (fd) return std::make_unique<OutputFile>(std::move(fd), path, flush);
  if (errno != EEXIST) throw PathError(messages::kCannotCreateFile, path, errno);
  // A link here is replaced, never written through; O_NOFOLLOW refuses one made meanwhile.
  struct stat st;
  if (::lstat(native->c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    const int unlinked = ::unlink(native->c_str());
    const int error = errno;
    folders_.Forget();  // a folder may have been found through that link
    if (unlinked != 0) throw PathError(messages::kCannotCreateFile, path, error);
  }
  // Truncated only once it is known to be a regular file other than the archive being read;
  // O_NONBLOCK keeps a FIFO from blocking the open.
  fd.Reset(::open(native->c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
  if (fd.Get() < 0) throw PathError(messages::kCannotCreateFile, path, errno);
  if (::fstat(fd.Get(), &st) != 0) throw PathError(messages::kCannotCreateFile, path, errno);
  if (!S_ISREG(st.st_mode)) throw NotRegularError(messages::kCannotCreateFile, path);
  if (haveArchive_ && st.st_dev == archiveDevice_ && st.st_ino == archiveInode_)
    throw messages::PathFailure(messages::kCannotCreateFile, FullPath(path),
                                messages::kIsTheArchive);
  if (::ftruncate(fd.Get(), 0) != 0) throw PathError(messages::kCannotCreateFile, path, errno);
  int flags = ::fcntl(fd.Get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK);
  return std::make_unique<OutputFile>(std::move(fd), path, flush);
}

void PosixFileSystem::SetFileTimes(const rtl::String& path, const zip::LocalDateTime& time) {
  const std::optional<std::string> native = NativePath(path);
  if (!native) return;
  std::time_t stamp = LocalStamp(time);
  if (stamp == static_cast<std::time_t>(-1)) return;
  ::utimensat(AT_FDCWD, native->c_str(), LastWriteTime(stamp).times, AT_SYMLINK_NOFOLLOW);
}

void PosixFileSystem::SetAttributes(const rtl::String& path, uint8_t attributes) {
  if (!(attributes & zip::dos_attributes::kReadOnly)) return;
  const std::optional<std::string> native = NativePath(path);
  struct stat st;
  if (!native || ::lstat(native->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  ::chmod(native->c_str(), st.st_mode & 07555);
}

void PosixFileSystem::CreateLink(const rtl::String& link, const rtl::String& target, bool) {
  const std::optional<std::string> nativeLink = NativePath(link);
  const std::optional<std::string> nativeTarget = NativePath(target);
  if (!nativeLink || !nativeTarget) throw PathError(messages::kCannotCreateFile, link, EINVAL);
  struct stat st;
  if (::lstat(nativeLink->c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    ::unlink(nativeLink->c_str());
    folders_.Forget();  // a folder may have been found through a link there
  }
  if (::symlink(nativeTarget->c_str(), nativeLink->c_str()) != 0)
    throw PathError(messages::kCannotCreateFile, link, errno);
}

rtl::String PosixFileSystem::DecodeOemName(std::string_view bytes) {
  return rtl::Cp437ToString(bytes);
}

}  // namespace posix
