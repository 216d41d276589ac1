#include "platform/posix/zip_file_system.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "rtl/exception.hpp"
#include "zip/zip_file.hpp"

namespace posix {

namespace {

rtl::Exception PathError(const char16_t* what, const rtl::String& path, int error) {
  return rtl::Exception(rtl::String(what) + u" \"" + FullPath(path) + u"\". " +
                        rtl::Utf8ToString(std::strerror(error)));
}

// A NUL would cut the name short at the system call: such a name cannot exist.
bool Representable(const std::string& native) { return native.find('\0') == std::string::npos; }

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { Reset(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return fd_; }
  int Release() { int fd = fd_; fd_ = -1; return fd; }
  void Reset() { if (fd_ >= 0) ::close(fd_); fd_ = -1; }

 private:
  int fd_;
};

class PosixArchive : public zip::IArchive {
 public:
  PosixArchive(int fd, uint64_t size, rtl::String path) : fd_(fd), size_(size), path_(std::move(path)) {}
  uint64_t Size() override { return size_; }
  size_t ReadAt(uint64_t offset, void* buffer, size_t count) override {
    auto* out = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < count) {
      ssize_t got = ::pread(fd_.Get(), out + done, count - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw PathError(u"Cannot read file", path_, errno);
      if (got == 0) break;
      done += static_cast<size_t>(got);
    }
    return done;
  }

 private:
  FileDescriptor fd_;
  uint64_t size_;
  rtl::String path_;
};

class PosixOutputFile : public zip::IOutputFile {
 public:
  PosixOutputFile(int fd, rtl::String path) : fd_(fd), path_(std::move(path)) {}
  void Write(const void* data, size_t count) override {
    const auto* in = static_cast<const char*>(data);
    while (count > 0) {
      ssize_t put = ::write(fd_.Get(), in, count);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) throw PathError(u"Cannot write file", path_, put < 0 ? errno : EIO);
      in += put;
      count -= static_cast<size_t>(put);
    }
  }
  void Close() override {
    // Released first: a failed close is not retried by the destructor.
    int fd = fd_.Release();
    if (fd >= 0 && ::close(fd) != 0) throw PathError(u"Cannot write file", path_, errno);
  }

 private:
  FileDescriptor fd_;
  rtl::String path_;
};

bool IsDirectory(const std::string& native) {
  struct stat st;
  return ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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
  if (!Representable(native)) throw PathError(u"Cannot open file", path, ENOENT);
  FileDescriptor fd(::open(native.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) throw PathError(u"Cannot open file", path, errno);
  struct stat st;
  if (::fstat(fd.Get(), &st) != 0) throw PathError(u"Cannot open file", path, errno);
  if (S_ISDIR(st.st_mode)) throw PathError(u"Cannot open file", path, EISDIR);
  return std::make_unique<PosixArchive>(fd.Release(), static_cast<uint64_t>(st.st_size), path);
}

bool PosixFileSystem::DirectoryExists(const rtl::String& path) {
  std::string native = NativePath(path);
  return Representable(native) && IsDirectory(native);
}

void PosixFileSystem::ForceDirectories(const rtl::String& dir) {
  std::string native = NativePath(dir);
  if (!Representable(native)) throw PathError(u"Cannot create directory", dir, EINVAL);
  // Each prefix that ends before a "/", then the whole path, from the outermost in.
  for (size_t end = native.find('/', 1);; end = native.find('/', end + 1)) {
    std::string prefix = native.substr(0, end);
    if (!prefix.empty() && prefix.back() != '/' && !IsDirectory(prefix)) {
      if (::mkdir(prefix.c_str(), 0777) != 0 && !(errno == EEXIST && IsDirectory(prefix)))
        throw PathError(u"Cannot create directory", rtl::Utf8ToString(prefix), errno);
    }
    if (end == std::string::npos) return;
  }
}

std::unique_ptr<zip::IOutputFile> PosixFileSystem::CreateFile(const rtl::String& path) {
  std::string native = NativePath(path);
  if (!Representable(native)) throw PathError(u"Cannot create file", path, EINVAL);
  FileDescriptor fd(::open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.Get() < 0) throw PathError(u"Cannot create file", path, errno);
  return std::make_unique<PosixOutputFile>(fd.Release(), path);
}

void PosixFileSystem::SetFileTimes(const rtl::String& path, const zip::LocalDateTime& time) {
  std::string native = NativePath(path);
  if (!Representable(native)) return;
  std::tm local{};
  local.tm_year = time.year - 1900;
  local.tm_mon = time.month - 1;
  local.tm_mday = time.day;
  local.tm_hour = time.hour;
  local.tm_min = time.minute;
  local.tm_sec = time.second;
  local.tm_isdst = -1;  // the machine's rules for that date decide
  std::time_t stamp = std::mktime(&local);
  if (stamp == static_cast<std::time_t>(-1)) return;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // last access: never set
  times[1].tv_sec = stamp;
  times[1].tv_nsec = 0;
  ::utimensat(AT_FDCWD, native.c_str(), times, 0);
}

void PosixFileSystem::SetAttributes(const rtl::String& path, uint8_t attributes) {
  constexpr uint8_t kReadOnly = 0x01;
  if (!(attributes & kReadOnly)) return;
  std::string native = NativePath(path);
  struct stat st;
  if (!Representable(native) || ::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  ::chmod(native.c_str(), st.st_mode & 07555);
}

void PosixFileSystem::CreateSymbolicLink(const rtl::String& link, const rtl::String& target, bool) {
  std::string nativeLink = NativePath(link);
  std::string nativeTarget = NativePath(target);
  if (!Representable(nativeLink) || !Representable(nativeTarget))
    throw PathError(u"Cannot create file", link, EINVAL);
  struct stat st;
  if (::lstat(nativeLink.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(nativeLink.c_str());
  if (::symlink(nativeTarget.c_str(), nativeLink.c_str()) != 0) throw PathError(u"Cannot create file", link, errno);
}

rtl::String PosixFileSystem::DecodeOemName(std::string_view bytes) { return rtl::Cp437ToString(bytes); }

}  // namespace posix

namespace zip {

void TZipFile::ExtractZipFile(const rtl::String& ZipFileName, const rtl::String& Path,
                              const ProgressReporting& progress) {
  posix::PosixFileSystem fileSystem;
  ExtractZipFile(ZipFileName, Path, fileSystem, progress);
}

void TZipFile::CheckZipFile(const rtl::String& ZipFileName, const rtl::String& Path,
                            const ProgressReporting& progress) {
  posix::PosixFileSystem fileSystem;
  CheckZipFile(ZipFileName, Path, fileSystem, progress);
}

}  // namespace zip
