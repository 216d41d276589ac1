#include "zip/zip_file.hpp"

#include "zip/discarding_file_system.hpp"
#include "zip/extraction.hpp"

namespace zip {

namespace {
// One entry at a time, in the archive's order, so that a failure leaves exactly what the
// entries before it wrote. The staged update, whose folder goes on a failure, uses the workers.
constexpr unsigned kInArchiveOrder = 1;
}  // namespace

void TZipFile::ExtractZipFile(IArchive& archive, const rtl::String& Path, IFileSystem& fileSystem,
                              const ProgressReporting& progress) {
  ExtractArchive(archive, fileSystem, Path, progress, kInArchiveOrder);
}

void TZipFile::ExtractZipFile(const rtl::String& ZipFileName, const rtl::String& Path, IFileSystem& fileSystem,
                              const ProgressReporting& progress) {
  std::unique_ptr<IArchive> archive = fileSystem.OpenArchive(ZipFileName);
  ExtractZipFile(*archive, Path, fileSystem, progress);
}

void TZipFile::CheckZipFile(const rtl::String& ZipFileName, const rtl::String& Path, IFileSystem& fileSystem,
                            const ProgressReporting& progress) {
  DiscardingFileSystem discarding(fileSystem);
  ExtractZipFile(ZipFileName, Path, discarding, progress);
}

void TZipFile::CheckZipFile(const rtl::String& ZipFileName, IFileSystem& fileSystem) {
  CheckZipFile(ZipFileName, rtl::String(), fileSystem);
}

}  // namespace zip
