// An entry's name: the local header's Unicode Path field when its CRC-32 matches the local
// name bytes, else the central header's name bytes in UTF-8 (flag bit 11) or the OEM code page.
#pragma once
#include "rtl/text.hpp"
#include "zip/format/central_directory.hpp"
#include "zip/file_system.hpp"
#include "zip/format/local_header.hpp"

namespace zip {

rtl::String DecodeEntryName(const CentralEntry& central, const LocalHeader& local,
                            IFileSystem& fileSystem);

}  // namespace zip
