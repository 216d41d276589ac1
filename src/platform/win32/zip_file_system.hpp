// The ZIP engine's file system on Win32: the archive, directories, files, times, attributes
// and links of the extracted entries, all through the wide-character API with every path in
// the extended form (native_path.hpp). The engine's operations are zip_file_system.cpp, the
// staged update's update_file_system.cpp, durable_files.cpp and file_lock.cpp.
#pragma once
#include <atomic>

#include "update/update_file_system.hpp"

namespace win32 {

// Failure texts follow the engine's convention: what was being done, the full path in double
// quotes, ". " and the system's text for the error.
class Win32FileSystem : public update::IUpdateFileSystem {
 public:
  // Readers may share the archive; writers are denied until it is closed.
  std::unique_ptr<zip::IArchive> OpenArchive(const rtl::String& path) override;

  // Creates each missing directory from the outermost in. A name that exists but is not a
  // directory fails with "Cannot create directory \"<full path>\". <system text>". Memory
  // grows with the path's length only; a path longer than the system takes (32,767 characters
  // in the extended form, native_path.hpp) fails at once.
  void ForceDirectories(const rtl::String& dir) override;
  bool DirectoryExists(const rtl::String& path) override;

  // An existing hidden or system file is replaced too (plain CREATE_ALWAYS refuses those);
  // a read-only or open file is not. A link at `path` is removed first, never followed.
  std::unique_ptr<zip::IOutputFile> CreateOutputFile(const rtl::String& path) override;

  // The local time is converted with the time-zone rules of its own date.
  void SetFileTimes(const rtl::String& path, const zip::LocalDateTime& time) override;

  // Only read-only, hidden, system, archive and normal can be set; other bits are dropped.
  void SetAttributes(const rtl::String& path, uint8_t attributes) override;

  // Replaces a file or link already at `link` (never a real directory). A link the system
  // refuses (no privilege, no link support) fails with
  // "Cannot create file \"<full path>\". <system text>": a package without its link is a
  // broken install.
  void CreateLink(const rtl::String& link, const rtl::String& target, bool directory) override;

  // Decodes with the system's OEM code page.
  rtl::String DecodeOemName(std::string_view bytes) override;

  // A segment that is a device name (CON, PRN, AUX, NUL, COM0-COM9, LPT0-LPT9 with their
  // superscript digits, CONIN$, CONOUT$; any case, extension, trailing dots or spaces), holds
  // ':' or ends in a dot or a space fails with "Cannot create file \"<full path>\". <text of
  // ERROR_INVALID_NAME>"; directories, files and links are refused by the same rule.
  void CheckEntryPath(const rtl::String& path) override;
  // Every method may be called from several threads at once.
  bool ConcurrentFiles() const override { return true; }

  // The staged update's operations. Rename is MoveFileExW writing through, without copying or
  // replacing, retried as its patience says while the file is held (held_file_retry.hpp);
  // Hide sets the hidden attribute; deletions clear read-only first. WriteDurably flushes the
  // new file and renames it over `path` writing through (a scanner's hold waited for about
  // 2 s); a link or folder at `path` fails it ("Not a regular file"), while a file or link
  // left at "<path>.new" is removed first. FlushDirectory does nothing where the system
  // refuses a folder's flush (access denied, not supported). The lock is a named mutex and a
  // lock file deleted on close (file_lock.hpp). The existence test and the move aside are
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
  void Hide(const rtl::String& path) override;
  bool FileExists(const rtl::String& path) override;
  bool MoveAside(const rtl::String& from, const rtl::String& to) override;
  rtl::String FullPath(const rtl::String& path) override;

 private:
  // Whether the files CreateOutputFile gives are flushed to the disk when they are closed.
  std::atomic<bool> flushFilesOnClose_{false};
};

}  // namespace win32
