// The ZIP engine's and the staged update's file system on POSIX: "\" in a path becomes "/",
// names are UTF-8 on disk, the OEM code page is CP437. Used by the native extractor and the
// native tests. The engine's operations are in zip_file_system.cpp, the update's in
// update_file_system.cpp and durable_files.cpp.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/folder_maker.hpp"
#include "update/update_file_system.hpp"

namespace posix {

// Failure texts: what was being done, the full path in double quotes, ". " and strerror. A path
// that no file can have (one with a NUL) names nothing: it is missing, opening, reading or
// removing it fails as a missing file does, and making or writing it with EINVAL's text.
class PosixFileSystem : public update::IUpdateFileSystem {
 public:
  // POSIX has no mandatory lock: others are not kept from writing the archive. Only a regular
  // file is opened ("Cannot open file ... Not a regular file"; never waits on a FIFO).
  std::unique_ptr<zip::IArchive> OpenArchive(const rtl::String& path) override;
  // A name that exists but is not a directory fails with "Cannot create directory ...". Time
  // and memory grow with the path's length, not its square; a path longer than PATH_MAX fails
  // at once. The folder made last is remembered: only the names a path does not share with it
  // cost calls.
  void ForceDirectories(const rtl::String& dir) override;
  bool DirectoryExists(const rtl::String& path) override;
  // Replaces a link at `path` instead of following it; refuses anything but a regular file and
  // the archive that this file system opened last ("It is the archive being extracted").
  std::unique_ptr<zip::IOutputFile> CreateOutputFile(const rtl::String& path) override;
  // Last-write time only: POSIX keeps no creation time. Local time through mktime.
  void SetFileTimes(const rtl::String& path, const zip::LocalDateTime& time) override;
  // Read-only clears the write bits of a file (never of a directory, which stays writable as
  // on Windows); the other attributes have no POSIX form.
  void SetAttributes(const rtl::String& path, uint8_t attributes) override;
  // Replaces a file or link already at `link`; a directory there makes it fail.
  void CreateLink(const rtl::String& link, const rtl::String& target, bool directory) override;
  rtl::String DecodeOemName(std::string_view bytes) override;
  // Every method may be called from several threads at once.
  bool ConcurrentFiles() const override { return true; }

  // The staged update's operations. Rename never crosses a volume (renameat2 without replacing)
  // and never waits: POSIX has no lock that refuses a rename. List refuses a name with "\" or
  // one that is not UTF-8 ("Cannot read directory ... It holds a name with ..."). WriteDurably
  // ends with an fsync of the file and of its folder; a link or folder at `path` fails it ("Not
  // a regular file"), while a file or link left at "<path>.new" is removed first. The lock is
  // a flock of the lock file (posix/file_lock.hpp). The existence test and the move aside are
  // rtl::FileExists and rtl::MoveFile.
  update::PathKind KindOf(const rtl::String& path) override;
  std::optional<update::Identity> IdentityOf(const rtl::String& path) override;
  void Rename(const rtl::String& from, const rtl::String& to, const rtl::String& named,
              const update::RenamePatience& patience = {}) override;
  void MakeDirectory(const rtl::String& path) override;
  void RemoveEmptyDirectory(const rtl::String& path) override;
  void DeleteEntry(const rtl::String& path) override;
  std::vector<rtl::String> List(const rtl::String& dir) override;
  void WriteDurably(const rtl::String& path, const std::string& bytes) override;
  std::optional<std::string> ReadSmallFile(const rtl::String& path) override;
  void FlushFilesOnClose(bool on) override;
  void FlushDirectory(const rtl::String& dir) override;
  void FlushVolume(const rtl::String& path) override;
  std::unique_ptr<update::ILock> TryLock(const rtl::String& lockFile) override;
  // A dot at the start of a name is POSIX's only hiding: nothing to do.
  void Hide(const rtl::String& path) override;
  bool FileExists(const rtl::String& path) override;
  bool MoveAside(const rtl::String& from, const rtl::String& to) override;
  rtl::String FullPath(const rtl::String& path) override;

 private:
  // Whether the files CreateOutputFile gives are flushed to the disk when they are closed.
  std::atomic<bool> flushFilesOnClose_{false};

  // The archive opened last, so that no entry overwrites it while it is read.
  bool haveArchive_ = false;
  dev_t archiveDevice_ = 0;
  ino_t archiveInode_ = 0;

  // The folders ForceDirectories makes. Forgotten by every call that removes, renames or
  // replaces a name.
  FolderMaker folders_;
};

}  // namespace posix
