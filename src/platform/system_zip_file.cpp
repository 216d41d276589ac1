// The extractor's entry points on the system's own file system.
#include "platform/system_file_system.hpp"
#include "zip/zip_file.hpp"

namespace zip {

void TZipFile::ExtractZipFile(const rtl::String& ZipFileName, const rtl::String& Path,
                              const ProgressReporting& progress) {
  platform::SystemFileSystem fileSystem;
  ExtractZipFile(ZipFileName, Path, fileSystem, progress);
}

void TZipFile::CheckZipFile(const rtl::String& ZipFileName, const rtl::String& Path,
                            const ProgressReporting& progress) {
  platform::SystemFileSystem fileSystem;
  CheckZipFile(ZipFileName, Path, fileSystem, progress);
}

}  // namespace zip
