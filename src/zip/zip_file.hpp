// The package extractor's entry point.
#pragma once
#include "rtl/text.hpp"
#include "zip/file_system.hpp"

namespace zip {

struct TZipFile {
  // Writes every entry of the archive `ZipFileName` below the directory `Path` (empty: the
  // current directory). Returns normally when every entry was extracted; otherwise throws
  // rtl::Exception with the failure's message text, leaving in place what was written before.
  static void ExtractZipFile(const rtl::String& ZipFileName, const rtl::String& Path,
                             IFileSystem& fileSystem);

  // The same on the operating system's own file system (defined by the platform layer).
  static void ExtractZipFile(const rtl::String& ZipFileName, const rtl::String& Path);
};

}  // namespace zip
