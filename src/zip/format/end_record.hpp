// Finding the central directory: the end of central directory record, searched backwards
// from the end of the archive, and the Zip64 locator and record when its fields are saturated.
#pragma once
#include <cstdint>

#include "zip/file_system.hpp"

namespace zip {

struct CentralDirectoryLocation {
  uint64_t entryCount;
  uint64_t offset;  // from the start of the archive
};

// Throws "Stream read error" for an empty archive and "Error reading zip file" when no end
// record is found or a Zip64 locator or record is wrong.
CentralDirectoryLocation LocateCentralDirectory(IArchive& archive);

}  // namespace zip
