// What the staged update needs of the operating system beyond the ZIP engine's file system:
// looking at a path without following links, renaming within a volume, removing what the
// update itself made, listing a folder, and a small file written to disk before the next step.
// Paths are in the Windows form, as for the engine. (No method takes a name that <windows.h>
// turns into a macro.)
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "zip/file_system.hpp"

namespace update {

// What a path names. A symbolic link (or any other reparse point) is a Link, never followed.
enum class PathKind { Missing, File, Directory, Link };

class IUpdateFileSystem : public zip::IFileSystem {
 public:
  virtual PathKind KindOf(const rtl::String& path) = 0;

  // Renames `from` to `to` within one volume, never replacing what is at `to`. Read-only and
  // hidden files move as they are. A rename refused because another program holds the file for
  // a moment is retried for about 2 s. Fails with
  // "Cannot create file \"<full path of named>\". <system text>".
  virtual void Rename(const rtl::String& from, const rtl::String& to, const rtl::String& named) = 0;

  // Creates one directory; an existing one fails ("Cannot create directory ...").
  virtual void MakeDirectory(const rtl::String& path) = 0;
  // Removes an empty directory, or a link to one; a read-only one too.
  virtual void RemoveEmptyDirectory(const rtl::String& path) = 0;
  // Deletes a file or a link (not what it leads to); a read-only one too.
  virtual void DeleteEntry(const rtl::String& path) = 0;
  // The names in a directory (empty: the current directory), without "." and "..".
  virtual std::vector<rtl::String> List(const rtl::String& dir) = 0;

  // Creates or replaces the file with `bytes` and flushes it to the disk before returning.
  virtual void WriteDurably(const rtl::String& path, const std::string& bytes) = 0;
  // The whole content of a small file; nothing when it cannot be read.
  virtual std::optional<std::string> ReadSmallFile(const rtl::String& path) = 0;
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
