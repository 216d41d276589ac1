#include "platform/posix/zip_file_system.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/messages.hpp"
#include "platform/posix/file_lock.hpp"
#include "platform/posix/path_error.hpp"
#include "platform/posix/unique_fd.hpp"
#include "rtl/exception.hpp"
#include "rtl/files.hpp"

namespace posix {

// Archives and entries beyond 2 GiB on 32-bit systems too (the build defines _FILE_OFFSET_BITS).
static_assert(sizeof(off_t) == 8, "a 64-bit off_t");
// Entry dates up to 2107, past 2038 where a 32-bit time_t ends (the build defines _TIME_BITS).
static_assert(sizeof(std::time_t) == 8, "a 64-bit time_t");

namespace {

namespace messages = platform::messages;

class PosixArchive : public zip::IArchive {
 public:
  PosixArchive(int fd, uint64_t size, rtl::String path) : fd_(fd), size_(size), path_(std::move(path)) {}
  uint64_t Size() override { return size_; }
  size_t ReadAt(uint64_t offset, void* buffer, size_t count) override {
    if (offset >= size_) return 0;  // also keeps offsets of 2^63 and more from pread
    auto* out = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < count) {
      ssize_t got = ::pread(fd_.Get(), out + done, count - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw PathError(messages::kCannotReadFile, path_, errno);
      if (got == 0) break;
      done += static_cast<size_t>(got);
    }
    return done;
  }

 private:
  UniqueFd fd_;
  uint64_t size_;
  rtl::String path_;
};

std::time_t LocalStamp(const zip::LocalDateTime& time);

// The last-write time of a moment (last access never set).
struct LastWriteTime {
  explicit LastWriteTime(std::time_t stamp) {
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = stamp;
    times[1].tv_nsec = 0;
  }
  struct timespec times[2];
};

class PosixOutputFile : public zip::IOutputFile {
 public:
  PosixOutputFile(int fd, rtl::String path, bool flushOnClose)
      : fd_(fd), path_(std::move(path)), flushOnClose_(flushOnClose) {}
  void Write(const void* data, size_t count) override {
    const auto* in = static_cast<const char*>(data);
    while (count > 0) {
      ssize_t put = ::write(fd_.Get(), in, count);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) throw PathError(messages::kCannotWriteFile, path_, put < 0 ? errno : EIO);
      in += put;
      count -= static_cast<size_t>(put);
    }
  }
  void Close() override {
    // Released first: a failed close is not retried by the destructor.
    const int fd = fd_.Release();
    if (fd < 0) return;
    if (flushOnClose_ && ::fsync(fd) != 0) {
      const int error = errno;
      ::close(fd);
      throw PathError(messages::kCannotWriteFile, path_, error);
    }
    if (::close(fd) != 0) throw PathError(messages::kCannotWriteFile, path_, errno);
  }
  bool SetTimes(const zip::LocalDateTime& time) override {
    const std::time_t stamp = LocalStamp(time);
    return stamp == static_cast<std::time_t>(-1) || ::futimens(fd_.Get(), LastWriteTime(stamp).times) == 0;
  }

 private:
  UniqueFd fd_;
  rtl::String path_;
  bool flushOnClose_;
};

bool IsDirectory(const std::string& native) {
  struct stat st;
  return ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The names of a folder path, empty ones ("//", a final "/") left out as the system does. False
// for a path with "." or "..", whose names do not say which folder they reach.
bool SplitFolder(const std::string& native, std::vector<FolderName>& names) {
  size_t pos = 0;
  while (pos < native.size()) {
    size_t end = native.find('/', pos);
    if (end == std::string::npos) end = native.size();
    if (end > pos) {
      std::string_view name(native.data() + pos, end - pos);
      if (name == "." || name == "..") return false;
      names.push_back(FolderName{pos, end});
    }
    pos = end + 1;
  }
  return true;
}

// How many leading names two folder paths share; none when only one of them is absolute.
size_t SharedNames(const std::string& a, const std::vector<FolderName>& aNames, const std::string& b,
                   const std::vector<FolderName>& bNames) {
  if (a.empty() || b.empty() || (a[0] == '/') != (b[0] == '/')) return 0;
  size_t shared = 0;
  while (shared < aNames.size() && shared < bNames.size()) {
    const FolderName& x = aNames[shared];
    const FolderName& y = bNames[shared];
    if (a.compare(x.start, x.end - x.start, b, y.start, y.end - y.start) != 0) break;
    ++shared;
  }
  return shared;
}

// A folder is opened only to make names in it: like the path walk, that needs no leave to read it.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
// The deepest folders of the one made last that stay open: enough for the parents of its
// siblings and cousins, few enough to leave the process its descriptors.
constexpr size_t kKeptFolders = 8;

// "/" open for an absolute path; none (the working directory) for a relative one.
UniqueFd OpenRoot(const std::string& native) {
  UniqueFd root;
  if (!native.empty() && native[0] == '/') {
    root.Reset(::open("/", kFolderFlags));
    if (!root) throw PathError(messages::kCannotCreateDirectory, u"/", errno);
  }
  return root;
}

// Makes the names of `native` from `pos` on, the first in the folder `at`. One name at a time
// from an open handle of its parent, so that no call walks the whole path again: time and
// memory stay proportional to the path's length. Each folder is appended to `opened`, open,
// of which only the last kKeptFolders are kept.
void MakeFolders(const std::string& native, size_t pos, int at, std::vector<UniqueFd>& opened) {
  while (pos < native.size()) {
    size_t end = native.find('/', pos);
    if (end == std::string::npos) end = native.size();
    if (end > pos) {
      std::string name = native.substr(pos, end - pos);
      auto fail = [&](int error) {
        return PathError(messages::kCannotCreateDirectory, rtl::Utf8ToString(native.substr(0, end)), error);
      };
      if (::mkdirat(at, name.c_str(), 0777) != 0 && errno != EEXIST) throw fail(errno);
      UniqueFd child(::openat(at, name.c_str(), kFolderFlags));
      if (!child) throw fail(errno == ENOTDIR ? EEXIST : errno);  // a file is in the way
      at = child.Get();
      if (opened.size() == kKeptFolders) opened.erase(opened.begin());
      opened.push_back(std::move(child));
    }
    pos = end + 1;
  }
}

// The moment of a local time by the machine's rules for that date. mktime asks the system at
// every call whether the zone's rules changed; the entries of an archive mostly share a few
// times, so the last one is kept (per thread: files are written on several), with the TZ
// setting it was made under.
std::time_t LocalStamp(const zip::LocalDateTime& time) {
  struct Last {
    bool valid = false;
    zip::LocalDateTime time{};
    std::optional<std::string> zone;
    std::time_t stamp = 0;
  };
  thread_local Last last;
  const char* tz = std::getenv("TZ");
  std::optional<std::string_view> zone;
  if (tz) zone = tz;
  auto same = [](const zip::LocalDateTime& a, const zip::LocalDateTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
           a.second == b.second;
  };
  if (last.valid && same(last.time, time) && last.zone == zone) return last.stamp;
  std::tm local{};
  local.tm_year = time.year - 1900;
  local.tm_mon = time.month - 1;
  local.tm_mday = time.day;
  local.tm_hour = time.hour;
  local.tm_min = time.minute;
  local.tm_sec = time.second;
  local.tm_isdst = -1;  // the machine's rules for that date decide
  last.stamp = std::mktime(&local);
  last.time = time;
  last.zone = zone ? std::optional<std::string>(*zone) : std::nullopt;
  last.valid = true;
  return last.stamp;
}

}  // namespace

std::string NativePath(const rtl::String& path) {
  std::string native = rtl::StringToUtf8(path);
  for (char& c : native)
    if (c == '\\') c = '/';
  return native;
}

rtl::String FullPath(const rtl::String& path) {
  std::string native = NativePath(path);
  if (!native.empty() && native[0] == '/') return rtl::Utf8ToString(native);
  std::vector<char> cwd(4096);
  while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE || cwd.size() > (1u << 20)) return rtl::Utf8ToString(native);
    cwd.resize(cwd.size() * 2);
  }
  std::string full = cwd.data();
  if (full.back() != '/') full += '/';
  return rtl::Utf8ToString(full + native);
}

std::unique_ptr<zip::IArchive> PosixFileSystem::OpenArchive(const rtl::String& path) {
  std::string native = NativePath(path);
  if (!Representable(native)) throw PathError(messages::kCannotOpenFile, path, ENOENT);
  // Without O_NONBLOCK the open of a FIFO would wait for a writer.
  UniqueFd fd(::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.Get() < 0) throw PathError(messages::kCannotOpenFile, path, errno);
  struct stat st;
  if (::fstat(fd.Get(), &st) != 0) throw PathError(messages::kCannotOpenFile, path, errno);
  if (S_ISDIR(st.st_mode)) throw PathError(messages::kCannotOpenFile, path, EISDIR);
  if (!S_ISREG(st.st_mode)) throw NotRegularError(messages::kCannotOpenFile, path);
  archiveDevice_ = st.st_dev;
  archiveInode_ = st.st_ino;
  haveArchive_ = true;
  return std::make_unique<PosixArchive>(fd.Release(), static_cast<uint64_t>(st.st_size), path);
}

bool PosixFileSystem::DirectoryExists(const rtl::String& path) {
  std::string native = NativePath(path);
  return Representable(native) && IsDirectory(native);
}

void PosixFileSystem::ForceDirectories(const rtl::String& dir) {
  std::string native = NativePath(dir);
  if (!Representable(native)) throw PathError(messages::kCannotCreateDirectory, dir, EINVAL);
  // The system takes no longer path: refused before anything is made.
  if (native.size() >= PATH_MAX) throw PathError(messages::kCannotCreateDirectory, dir, ENAMETOOLONG);
  std::lock_guard<std::mutex> lock(knownMutex_);
  std::vector<FolderName> names;
  std::vector<UniqueFd> opened;
  if (!SplitFolder(native, names)) {
    known_.reset();
    UniqueFd root = OpenRoot(native);
    MakeFolders(native, 0, root ? root.Get() : AT_FDCWD, opened);
    return;
  }
  // The names shared with the folder known are there: only the others are made, from the
  // deepest shared folder still open (mostly the parent of a sibling), else from its path.
  size_t shared = known_ ? SharedNames(known_->path, known_->names, native, names) : 0;
  if (shared == names.size()) return;  // that folder or one of its parents
  int at = AT_FDCWD;
  if (shared > 0) {
    const size_t firstOpen = known_->names.size() - known_->opened.size();
    if (shared > firstOpen) {
      for (size_t i = firstOpen; i < shared; ++i) opened.push_back(std::move(known_->opened[i - firstOpen]));
    } else {
      UniqueFd start(::open(native.substr(0, names[shared - 1].end).c_str(), kFolderFlags));
      if (start) opened.push_back(std::move(start));
      else shared = 0;  // gone after all
    }
    if (shared > 0) at = opened.back().Get();
  }
  UniqueFd root;
  if (shared == 0) {
    root = OpenRoot(native);
    if (root) at = root.Get();
  }
  known_.reset();  // whatever fails below, the folders it found are not the ones known
  MakeFolders(native, names[shared].start, at, opened);
  known_ = KnownFolder{std::move(native), std::move(names), std::move(opened)};
}

void PosixFileSystem::ForgetKnownFolder() {
  std::lock_guard<std::mutex> lock(knownMutex_);
  known_.reset();
}

std::unique_ptr<zip::IOutputFile> PosixFileSystem::CreateOutputFile(const rtl::String& path) {
  std::string native = NativePath(path);
  if (!Representable(native)) throw PathError(messages::kCannotCreateFile, path, EINVAL);
  // Mostly the name is new: then the file made is regular, empty and not the archive, and
  // nothing else needs asking. The flags but O_EXCL and O_NONBLOCK are the ones below, so that
  // any other failure is the one they give.
  UniqueFd fd(::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  // FlushVolume writes the data of every file at once.
  const bool flush = false;
  if (fd) return std::make_unique<PosixOutputFile>(fd.Release(), path, flush);
  if (errno != EEXIST) throw PathError(messages::kCannotCreateFile, path, errno);
  // A link here is replaced, never written through; O_NOFOLLOW refuses one made meanwhile.
  struct stat st;
  if (::lstat(native.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    const int unlinked = ::unlink(native.c_str());
    const int error = errno;
    ForgetKnownFolder();  // a folder may have been found through that link
    if (unlinked != 0) throw PathError(messages::kCannotCreateFile, path, error);
  }
  // Truncated only once it is known to be a regular file other than the archive being read;
  // O_NONBLOCK keeps a FIFO from blocking the open.
  fd.Reset(::open(native.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
  if (fd.Get() < 0) throw PathError(messages::kCannotCreateFile, path, errno);
  if (::fstat(fd.Get(), &st) != 0) throw PathError(messages::kCannotCreateFile, path, errno);
  if (!S_ISREG(st.st_mode)) throw NotRegularError(messages::kCannotCreateFile, path);
  if (haveArchive_ && st.st_dev == archiveDevice_ && st.st_ino == archiveInode_)
    throw messages::PathFailure(messages::kCannotCreateFile, FullPath(path), messages::kIsTheArchive);
  if (::ftruncate(fd.Get(), 0) != 0) throw PathError(messages::kCannotCreateFile, path, errno);
  int flags = ::fcntl(fd.Get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK);
  return std::make_unique<PosixOutputFile>(fd.Release(), path, flush);
}

void PosixFileSystem::SetFileTimes(const rtl::String& path, const zip::LocalDateTime& time) {
  std::string native = NativePath(path);
  if (!Representable(native)) return;
  std::time_t stamp = LocalStamp(time);
  if (stamp == static_cast<std::time_t>(-1)) return;
  ::utimensat(AT_FDCWD, native.c_str(), LastWriteTime(stamp).times, AT_SYMLINK_NOFOLLOW);
}

void PosixFileSystem::SetAttributes(const rtl::String& path, uint8_t attributes) {
  constexpr uint8_t kReadOnly = 0x01;
  if (!(attributes & kReadOnly)) return;
  std::string native = NativePath(path);
  struct stat st;
  if (!Representable(native) || ::lstat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  ::chmod(native.c_str(), st.st_mode & 07555);
}

void PosixFileSystem::CreateLink(const rtl::String& link, const rtl::String& target, bool) {
  std::string nativeLink = NativePath(link);
  std::string nativeTarget = NativePath(target);
  if (!Representable(nativeLink) || !Representable(nativeTarget))
    throw PathError(messages::kCannotCreateFile, link, EINVAL);
  struct stat st;
  if (::lstat(nativeLink.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    ::unlink(nativeLink.c_str());
    ForgetKnownFolder();  // a folder may have been found through a link there
  }
  if (::symlink(nativeTarget.c_str(), nativeLink.c_str()) != 0) throw PathError(messages::kCannotCreateFile, link, errno);
}

rtl::String PosixFileSystem::DecodeOemName(std::string_view bytes) { return rtl::Cp437ToString(bytes); }

// ---- the staged update's operations ----

update::PathKind PosixFileSystem::KindOf(const rtl::String& path) {
  std::string native = NativePath(path);
  struct stat st;
  if (!Representable(native) || ::lstat(native.c_str(), &st) != 0) return update::PathKind::Missing;
  if (S_ISLNK(st.st_mode)) return update::PathKind::Link;
  return S_ISDIR(st.st_mode) ? update::PathKind::Directory : update::PathKind::File;
}

std::optional<update::Identity> PosixFileSystem::IdentityOf(const rtl::String& path) {
  std::string native = NativePath(path);
  struct stat st;
  if (!Representable(native) || ::lstat(native.c_str(), &st) != 0) return std::nullopt;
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

void PosixFileSystem::Rename(const rtl::String& from, const rtl::String& to, const rtl::String& named,
                             const update::RenamePatience&) {
  std::string source = NativePath(from), destination = NativePath(to);
  if (!Representable(source) || !Representable(destination)) throw PathError(messages::kCannotCreateFile, named, EINVAL);
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0)
    throw PathError(messages::kCannotCreateFile, named, errno);
  ForgetKnownFolder();  // it may have been under the old name
}

void PosixFileSystem::MakeDirectory(const rtl::String& path) {
  std::string native = NativePath(path);
  if (!Representable(native)) throw PathError(messages::kCannotCreateDirectory, path, EINVAL);
  if (::mkdir(native.c_str(), 0777) != 0) throw PathError(messages::kCannotCreateDirectory, path, errno);
}

void PosixFileSystem::RemoveEmptyDirectory(const rtl::String& path) {
  std::string native = NativePath(path);
  if (::rmdir(native.c_str()) != 0) throw PathError(messages::kCannotRemoveDirectory, path, errno);
  ForgetKnownFolder();
}

void PosixFileSystem::DeleteEntry(const rtl::String& path) {
  std::string native = NativePath(path);
  if (::unlink(native.c_str()) != 0) throw PathError(messages::kCannotDeleteFile, path, errno);
  ForgetKnownFolder();  // a link, perhaps, that a folder was found through
}

std::vector<rtl::String> PosixFileSystem::List(const rtl::String& dir) {
  std::string native = dir.empty() ? std::string(".") : NativePath(dir);
  DirectoryStream d(native.c_str());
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
      throw messages::PathFailure(messages::kCannotReadDirectory, FullPath(dir), messages::kNameNotAPath);
    names.push_back(std::move(text));
  }
  if (errno != 0) throw PathError(messages::kCannotReadDirectory, dir, errno);
  return names;
}

void PosixFileSystem::Hide(const rtl::String&) {}

// The run-time helpers take the system's form of a path.
bool PosixFileSystem::FileExists(const rtl::String& path) { return rtl::FileExists(rtl::Utf8ToString(NativePath(path))); }

bool PosixFileSystem::MoveAside(const rtl::String& from, const rtl::String& to) {
  const bool moved = rtl::MoveFile(rtl::Utf8ToString(NativePath(from)), rtl::Utf8ToString(NativePath(to)));
  ForgetKnownFolder();
  return moved;
}

rtl::String PosixFileSystem::FullPath(const rtl::String& path) { return posix::FullPath(path); }

void PosixFileSystem::FlushFilesOnClose(bool on) { flushFilesOnClose_.store(on); }

std::unique_ptr<update::ILock> PosixFileSystem::TryLock(const rtl::String& lockFile) { return TryFileLock(lockFile); }

}  // namespace posix
