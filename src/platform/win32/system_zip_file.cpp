// The extractor's entry points on the Windows file system.
#include "platform/win32/zip_file_system.hpp"
#include "zip/zip_file.hpp"

namespace zip {

void TZipFile::ExtractZipFile(const rtl::String& ZipFileName, const rtl::String& Path,
                              const ProgressReporting& progress) {
  // A local object, destroyed on return, so nothing that the four-argument overload sets up may
  // refer to it afterwards.
  win32::Win32FileSystem fileSystem;
  ExtractZipFile(ZipFileName, Path, fileSystem, progress);
}

void TZipFile::CheckZipFile(const rtl::String& ZipFileName, const rtl::String& Path,
                            const ProgressReporting& progress) {
  win32::Win32FileSystem fileSystem;
  // Four arguments select the overload that takes a file system, so this does not call itself.
  CheckZipFile(ZipFileName, Path, fileSystem, progress);
}

}  // namespace zip
