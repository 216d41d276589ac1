// The staged update's operations of the POSIX file system (its small durable files and the
// flushes are in durable_files.cpp).
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "platform/messages.hpp"
#include "platform/posix/file_lock.hpp"
#include "platform/posix/native_path.hpp"
#include "platform/posix/path_error.hpp"
#include "platform/posix/unique_fd.hpp"
#include "platform/posix/zip_file_system.hpp"

namespace posix {

namespace messages = platform::messages;

update::PathKind PosixFileSystem::KindOf(const rtl::String& path) {
  const std::optional<std::string> native = NativePath(path);
  struct stat st;
  if (!native || ::lstat(native->c_str(), &st) != 0) return update::PathKind::Missing;
  if (S_ISLNK(st.st_mode)) return update::PathKind::Link;
  return S_ISDIR(st.st_mode) ? update::PathKind::Directory : update::PathKind::File;
}

std::optional<update::Identity> PosixFileSystem::IdentityOf(const rtl::String& path) {
  const std::optional<std::string> native = NativePath(path);
  struct stat st;
  if (!native || ::lstat(native->c_str(), &st) != 0) return std::nullopt;
  update::Identity identity;
  identity.kind = S_ISLNK(st.st_mode)   ? update::PathKind::Link
                  : S_ISDIR(st.st_mode) ? update::PathKind::Directory
                                        : update::PathKind::File;
  identity.volume = static_cast<uint64_t>(st.st_dev);
  identity.file = static_cast<uint64_t>(st.st_ino);
  // A folder's time changes with every name added to it, a link's with nothing of interest.
  if (identity.kind == update::PathKind::File) {
    identity.size = static_cast<uint64_t>(st.st_size);
    identity.lastWrite = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }
  return identity;
}

void PosixFileSystem::Rename(const rtl::String& from, const rtl::String& to,
                             const rtl::String& named, const update::RenamePatience&) {
  const std::optional<std::string> source = NativePath(from), destination = NativePath(to);
  if (!source || !destination) throw PathError(messages::kCannotCreateFile, named, EINVAL);
  if (::renameat2(AT_FDCWD, source->c_str(), AT_FDCWD, destination->c_str(), RENAME_NOREPLACE) != 0)
    throw PathError(messages::kCannotCreateFile, named, errno);
  folders_.Forget();  // it may have been under the old name
}

void PosixFileSystem::MakeDirectory(const rtl::String& path) {
  const std::optional<std::string> native = NativePath(path);
  if (!native) throw PathError(messages::kCannotCreateDirectory, path, EINVAL);
  if (::mkdir(native->c_str(), 0777) != 0)
    throw PathError(messages::kCannotCreateDirectory, path, errno);
}

void PosixFileSystem::RemoveEmptyDirectory(const rtl::String& path) {
  const std::optional<std::string> native = NativePath(path);
  if (!native) throw PathError(messages::kCannotRemoveDirectory, path, ENOENT);
  if (::rmdir(native->c_str()) != 0) throw PathError(messages::kCannotRemoveDirectory, path, errno);
  folders_.Forget();
}

void PosixFileSystem::DeleteEntry(const rtl::String& path) {
  const std::optional<std::string> native = NativePath(path);
  if (!native) throw PathError(messages::kCannotDeleteFile, path, ENOENT);
  if (::unlink(native->c_str()) != 0) throw PathError(messages::kCannotDeleteFile, path, errno);
  folders_.Forget();  // a link, perhaps, that a folder was found through
}

std::vector<rtl::String> PosixFileSystem::List(const rtl::String& dir) {
  const std::optional<std::string> native = dir.empty() ? std::string(".") : NativePath(dir);
  if (!native) throw PathError(messages::kCannotReadDirectory, dir, ENOENT);
  DirectoryStream d(native->c_str());
  if (!d) throw PathError(messages::kCannotReadDirectory, dir, errno);
  std::vector<rtl::String> names;
  for (;;) {
    errno = 0;  // readdir says an error only this way
    const dirent* e = d.Next();
    if (!e) break;
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // A "\" would be a separator once the name is joined to a path, and a name that is not
    // UTF-8 would come back as another one: neither may reach a caller.
    rtl::String text = rtl::Utf8ToString(name);
    if (name.find('\\') != std::string::npos || rtl::StringToUtf8(text) != name)
      throw messages::PathFailure(messages::kCannotReadDirectory, FullPath(dir),
                                  messages::kNameNotAPath);
    names.push_back(std::move(text));
  }
  if (errno != 0) throw PathError(messages::kCannotReadDirectory, dir, errno);
  return names;
}

void PosixFileSystem::Hide(const rtl::String&) {}

// The run-time helpers take the system's form of a path.
bool PosixFileSystem::FileExists(const rtl::String& path) {
  const std::optional<std::string> native = NativePath(path);
  return native && rtl::FileExists(rtl::Utf8ToString(*native));
}

bool PosixFileSystem::MoveAside(const rtl::String& from, const rtl::String& to) {
  const std::optional<std::string> source = NativePath(from), destination = NativePath(to);
  if (!source || !destination) return false;
  const bool moved = rtl::MoveFile(rtl::Utf8ToString(*source), rtl::Utf8ToString(*destination));
  folders_.Forget();
  return moved;
}

rtl::String PosixFileSystem::FullPath(const rtl::String& path) { return posix::FullPath(path); }

void PosixFileSystem::FlushFilesOnClose(bool on) { flushFilesOnClose_.store(on); }

std::unique_ptr<update::ILock> PosixFileSystem::TryLock(const rtl::String& lockFile) {
  return TryFileLock(lockFile);
}

}  // namespace posix
