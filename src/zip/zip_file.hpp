// The package extractor's entry points: extracting an archive, and checking one the same way
// without writing anything.
#pragma once
#include "rtl/text.hpp"
#include "zip/file_system.hpp"
#include "zip/progress.hpp"

namespace zip {

struct TZipFile {
  // Writes every entry of the opened `archive` below the directory `Path` (empty: the current
  // directory), as ExtractArchive does with the programs' worker count. Returns normally when
  // every entry was extracted; otherwise throws rtl::Exception with the text of the first
  // failure in archive order, leaving in place what was written before it (and, with workers,
  // perhaps entries after it). Progress goes to `progress.OnProgress`, when there is one.
  static void ExtractZipFile(IArchive& archive, const rtl::String& Path, IFileSystem& fileSystem,
                             const ProgressReporting& progress = {});
  // The same for the archive `ZipFileName`, opened through the file system and closed after.
  static void ExtractZipFile(const rtl::String& ZipFileName, const rtl::String& Path,
                             IFileSystem& fileSystem, const ProgressReporting& progress = {});

  // The same on the operating system's own file system (platform/system_zip_file.cpp).
  static void ExtractZipFile(const rtl::String& ZipFileName, const rtl::String& Path,
                             const ProgressReporting& progress = {});

  // Reads the archive exactly as ExtractZipFile would for the target `Path`: the directory,
  // every local header, method, name, path and link target, and every entry's content decoded
  // and compared with its CRC-32. Writes nothing; throws the texts the extraction would.
  // Failures that only writing shows (a file that cannot be created) are not found. Reports
  // the same progress as the extraction, with content decoded in place of content written.
  static void CheckZipFile(const rtl::String& ZipFileName, const rtl::String& Path,
                           IFileSystem& fileSystem, const ProgressReporting& progress = {});
  // With an empty target, as the updater extracts its package.
  static void CheckZipFile(const rtl::String& ZipFileName, IFileSystem& fileSystem);
  // On the operating system's own file system (platform/system_zip_file.cpp).
  static void CheckZipFile(const rtl::String& ZipFileName, const rtl::String& Path,
                           const ProgressReporting& progress = {});
};

}  // namespace zip
