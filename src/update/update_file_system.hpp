// What the staged update needs of the operating system beyond the ZIP engine's file system:
// looking at a path without following links, renaming within a volume, removing what the
// update itself made, listing a folder, and a small file written to disk before the next step.
// Paths are in the Windows form, as for the engine. (No method takes a name that <windows.h>
// turns into a macro.)
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zip/file_system.hpp"

namespace update {

// What a path names. A symbolic link (or any other reparse point) is a Link, never followed.
enum class PathKind { Missing, File, Directory, Link };

// What stands at a path, read without following a link: enough to tell later whether what
// stands there is still the same file or folder. Renames within a volume keep all of it.
struct Identity {
  PathKind kind = PathKind::Missing;
  uint64_t volume = 0;    // st_dev; the volume's serial number
  uint64_t file = 0;      // st_ino; the file index
  uint64_t size = 0;      // files only (0 for the others)
  int64_t lastWrite = 0;  // files only: nanoseconds on POSIX, 100 ns units on Windows
  bool operator==(const Identity& o) const {
    return kind == o.kind && volume == o.volume && file == o.file && size == o.size &&
           lastWrite == o.lastWrite;
  }
  bool operator!=(const Identity& o) const { return !(*this == o); }
};

// How long a rename refused because another program holds the file is retried, and what runs
// while it waits (the window's messages), at least every 50 ms. The pauses between tries grow.
struct RenamePatience {
  std::chrono::milliseconds retryFor{2000};
  std::function<void()> idle;
};

// An exclusive lock taken by TryLock; released (and its file removed) when destroyed, on the
// thread that took it (on Windows a mutex belongs to the thread that waited for it).
class ILock {
 public:
  virtual ~ILock() = default;
};

class IUpdateFileSystem : public zip::IFileSystem {
 public:
  virtual PathKind KindOf(const rtl::String& path) = 0;

  // Nothing when nothing stands at `path` (or it cannot be looked at).
  virtual std::optional<Identity> IdentityOf(const rtl::String& path) = 0;

  // Renames `from` to `to` within one volume, never replacing what is at `to`, and on disk
  // before it returns (MOVEFILE_WRITE_THROUGH; on POSIX the caller flushes the folders).
  // Read-only and hidden files move as they are. A rename refused because another program
  // holds the file for a moment is retried as `patience` says. Fails with
  // "Cannot create file \"<full path of named>\". <system text>".
  virtual void Rename(const rtl::String& from, const rtl::String& to, const rtl::String& named,
                      const RenamePatience& patience = {}) = 0;

  // Creates one directory; an existing one fails ("Cannot create directory ...").
  virtual void MakeDirectory(const rtl::String& path) = 0;
  // Removes an empty directory, or a link to one; a read-only one too.
  virtual void RemoveEmptyDirectory(const rtl::String& path) = 0;
  // Deletes a file or a link (not what it leads to); a read-only one too.
  virtual void DeleteEntry(const rtl::String& path) = 0;
  // The names in a directory (empty: the current directory), without "." and "..". A name
  // that cannot be written back as a path of this form (on POSIX, one holding "\\") fails it
  // ("Cannot read directory ..."), so that no name read from the disk changes what a path means.
  virtual std::vector<rtl::String> List(const rtl::String& dir) = 0;

  // Creates or replaces the file with `bytes`, whole or not at all: written to "<path>.new",
  // flushed, renamed over `path`, and the folder flushed, before returning. A link (or a
  // folder) at `path` is never followed: it fails ("Cannot create file ..."). A file or link
  // left at "<path>.new" by an ended run is removed first, never written through.
  virtual void WriteDurably(const rtl::String& path, const std::string& bytes) = 0;
  // The whole content of a small regular file; nothing when it cannot be read, is not a
  // regular file, or is a link (never followed).
  virtual std::optional<std::string> ReadSmallFile(const rtl::String& path) = 0;

  // From now on, every file that CreateOutputFile gives is flushed to the disk when it is
  // closed, on the thread that closes it (FlushFileBuffers), or later by FlushVolume where the
  // system can do that for far less (POSIX: nothing is done at the close).
  virtual void FlushFilesOnClose(bool on) = 0;
  // Everything this process wrote on the volume that holds `path` is on disk: the files'
  // data, the folders made and the renames done. POSIX: one syncfs, a fraction of the cost of
  // an fsync per file and folder (10 times the extraction's own time, measured on ext4);
  // Windows: the files were flushed as they closed and the renames are written through, and
  // NTFS writes its log in order, so `path` alone is flushed. Fails with "Cannot write file ...".
  virtual void FlushVolume(const rtl::String& path) = 0;
  // A directory's entries on disk (fsync of the directory on POSIX; FlushFileBuffers of the
  // directory on Windows, where the system allows it). Fails with "Cannot write file ...".
  virtual void FlushDirectory(const rtl::String& dir) = 0;

  // Takes the exclusive lock `lockFile` (the lock file's path inside the folder it guards):
  // nothing when another process holds it. The file is opened without sharing and without
  // following a link, and removed when the lock is released; one left by a machine that went
  // down is taken over. On Windows a named kernel object derived from the folder's full path,
  // case folded, is held as well. Fails ("Cannot create file ...") only when the lock cannot be
  // asked for at all.
  virtual std::unique_ptr<ILock> TryLock(const rtl::String& lockFile) = 0;
  // Marks a directory hidden where the system has such a mark. Never fails.
  virtual void Hide(const rtl::String& path) = 0;

  // The program's own existence test and move aside (rtl::FileExists, rtl::MoveFile): across
  // volumes if need be, never replacing; false on any failure.
  virtual bool FileExists(const rtl::String& path) = 0;
  virtual bool MoveAside(const rtl::String& from, const rtl::String& to) = 0;

  // `path` made absolute as the system resolves it, for messages.
  virtual rtl::String FullPath(const rtl::String& path) = 0;
};

}  // namespace update
