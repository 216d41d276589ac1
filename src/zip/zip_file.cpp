/*
 * Each entry point fills in one missing piece, the opened archive, a discarding file system or an
 * empty path, and forwards until ExtractArchive does the work, so checking and extracting share
 * one path.
 */
#include "zip/zip_file.hpp"

#include "zip/extraction/discarding_file_system.hpp"
#include "zip/extraction.hpp"

namespace zip {

void TZipFile::ExtractZipFile(IArchive& archive, const rtl::String& Path, IFileSystem& fileSystem,
                              const ProgressReporting& progress) {
  // The workers the programs use: one per processor, where the file system allows it.
  ExtractArchive(archive, fileSystem, Path, progress);
}

void TZipFile::ExtractZipFile(const rtl::String& ZipFileName, const rtl::String& Path,
                              IFileSystem& fileSystem, const ProgressReporting& progress) {
  // Owned here, so it outlives the extraction and is released on return or when an exception
  // passes through.
  std::unique_ptr<IArchive> archive = fileSystem.OpenArchive(ZipFileName);
  ExtractZipFile(*archive, Path, fileSystem, progress);
}

void TZipFile::CheckZipFile(const rtl::String& ZipFileName, const rtl::String& Path,
                            IFileSystem& fileSystem, const ProgressReporting& progress) {
  // Stands in for the caller's file system from here on, for opening the archive as well.
  DiscardingFileSystem discarding(fileSystem);
  ExtractZipFile(ZipFileName, Path, discarding, progress);
}

void TZipFile::CheckZipFile(const rtl::String& ZipFileName, IFileSystem& fileSystem) {
  CheckZipFile(ZipFileName, rtl::String(), fileSystem);
}

}  // namespace zip
