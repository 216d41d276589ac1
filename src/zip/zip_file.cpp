#include "zip/zip_file.hpp"

#include "zip/discarding_file_system.hpp"
#include "zip/extraction.hpp"

namespace zip {

void TZipFile::ExtractZipFile(const rtl::String& ZipFileName, const rtl::String& Path, IFileSystem& fileSystem,
                              const ProgressReporting& progress) {
  ExtractArchive(fileSystem, ZipFileName, Path, progress);
}

void TZipFile::CheckZipFile(const rtl::String& ZipFileName, const rtl::String& Path, IFileSystem& fileSystem,
                            const ProgressReporting& progress) {
  DiscardingFileSystem discarding(fileSystem);
  ExtractArchive(discarding, ZipFileName, Path, progress);
}

void TZipFile::CheckZipFile(const rtl::String& ZipFileName, IFileSystem& fileSystem) {
  CheckZipFile(ZipFileName, rtl::String(), fileSystem);
}

}  // namespace zip
