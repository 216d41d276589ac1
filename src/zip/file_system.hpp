// What the ZIP engine needs of the operating system: reading the archive, and making the
// directories, files and links of its entries. Paths are in the Windows form (UTF-16, '\'
// separators); an implementation maps them to its own system. Every method that can fail
// throws rtl::Exception with the message text the user will see, unless it says otherwise.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "rtl/text.hpp"

namespace zip {

// The opened archive, read at any position.
class IArchive {
 public:
  virtual ~IArchive() = default;
  virtual uint64_t Size() = 0;
  // Reads up to `count` bytes at `offset`; fewer only at the end of the file.
  virtual size_t ReadAt(uint64_t offset, void* buffer, size_t count) = 0;
};

// A valid MS-DOS date and time, in the machine's local time.
struct LocalDateTime {
  int year, month, day, hour, minute, second;
};

// A file being written; Close reports failures that Write could not.
class IOutputFile {
 public:
  virtual ~IOutputFile() = default;
  virtual void Write(const void* data, size_t count) = 0;
  virtual void Close() = 0;
  // Once everything is written, before Close: sets the times as IFileSystem::SetFileTimes
  // would, through the file already open, which spares the system another look-up of it (on
  // Windows, another open, which real-time scanners also watch). Never fails; false where the
  // file cannot do it, and the caller sets the times by path after Close.
  virtual bool SetTimes(const LocalDateTime&) { return false; }
};

class IFileSystem {
 public:
  virtual ~IFileSystem() = default;

  // Opens for reading with writing by others denied. Fails with
  // "Cannot open file \"<full path>\". <system text>".
  virtual std::unique_ptr<IArchive> OpenArchive(const rtl::String& path) = 0;

  // Creates `dir` and every missing parent; an existing directory is fine.
  virtual void ForceDirectories(const rtl::String& dir) = 0;
  virtual bool DirectoryExists(const rtl::String& path) = 0;

  // Creates the file, or truncates an existing one. A link at `path` is replaced by the file,
  // never followed. Fails with "Cannot create file \"<full path>\". <system text>".
  virtual std::unique_ptr<IOutputFile> CreateOutputFile(const rtl::String& path) = 0;

  // Deletes a file or a link (not what it leads to); a read-only one too. The extraction asks
  // it only for a file it created itself. Fails with "Cannot delete file \"<full path>\".
  // <system text>"; does nothing where the file system cannot delete.
  virtual void DeleteEntry(const rtl::String& path) { (void)path; }

  // Sets creation and last-write time (never last access) of an existing file or directory.
  // Does nothing when the path cannot be opened for it; never fails.
  virtual void SetFileTimes(const rtl::String& path, const LocalDateTime& time) = 0;

  // Sets the MS-DOS attribute byte (0x08 already cleared). Never fails.
  virtual void SetAttributes(const rtl::String& path, uint8_t attributes) = 0;

  // Creates a symbolic link at `link` leading to `target` (as stored in the entry, '\'
  // separators); `directory` when the target names an existing directory.
  virtual void CreateLink(const rtl::String& link, const rtl::String& target, bool directory) = 0;

  // Entry names without the UTF-8 flag are in the system's OEM code page.
  virtual rtl::String DecodeOemName(std::string_view bytes) = 0;

  // Fails, with the text that creating it would give, when the system cannot hold a file or
  // directory under the name `path` (a name it would take for a device or rewrite). Asked for
  // every entry path before anything of it is written, by the extraction and the check alike.
  virtual void CheckEntryPath(const rtl::String& path) { (void)path; }

  // True when files may be written from worker threads while the extraction's own thread goes
  // on with the others: CreateOutputFile, the files it gives, SetFileTimes and SetAttributes may
  // then run on several threads at once, beside any other method, and so may the archive's reads.
  // Otherwise every entry is written on the extraction's own thread. See docs/extraction.md.
  virtual bool ConcurrentFiles() const { return false; }
};

}  // namespace zip
