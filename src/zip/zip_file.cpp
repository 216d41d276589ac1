#include "zip/zip_file.hpp"

#include "zip/discarding_file_system.hpp"
#include "zip/extraction.hpp"

namespace zip {

void TZipFile::ExtractZipFile(const rtl::String& ZipFileName, const rtl::String& Path, IFileSystem& fileSystem) {
  ExtractArchive(fileSystem, ZipFileName, Path);
}

void TZipFile::CheckZipFile(const rtl::String& ZipFileName, const rtl::String& Path, IFileSystem& fileSystem) {
  DiscardingFileSystem discarding(fileSystem);
  ExtractArchive(discarding, ZipFileName, Path);
}

void TZipFile::CheckZipFile(const rtl::String& ZipFileName, IFileSystem& fileSystem) {
  CheckZipFile(ZipFileName, rtl::String(), fileSystem);
}

}  // namespace zip
