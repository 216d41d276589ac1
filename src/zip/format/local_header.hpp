// The local file header in front of each entry's data, read for every entry (directories too),
// and the size and CRC-32 that the entry's content is checked against.
#pragma once
#include <cstdint>
#include <string>

#include "zip/format/central_directory.hpp"
#include "zip/file_system.hpp"

namespace zip {

struct LocalHeader {
  uint16_t flags;        // bit 0: encrypted; bit 3: CRC and sizes in a data descriptor
  uint32_t dosDateTime;  // time in the low 16 bits, date in the high 16 bits
  uint32_t crc32;
  uint32_t compressedSize;
  uint32_t uncompressedSize;
  std::string name;  // the name bytes, undecoded
  std::string extra;
  uint64_t dataOffset;  // where the entry's data begins

  bool Encrypted() const { return (flags & 0x0001) != 0; }
  bool HasDataDescriptor() const { return (flags & 0x0008) != 0; }
};

// Throws "Invalid Zip Local Header signature" for a wrong signature and "Error reading zip
// file" when the archive ends inside the header, its name or its extra field.
LocalHeader ReadLocalHeader(IArchive& archive, uint64_t offset);

struct ContentCheck {
  uint64_t size;
  uint32_t crc32;
};

// The local header's size and CRC-32 (its Zip64 field for a saturated size), or the central
// header's when the local header defers them to a data descriptor. Throws "Error reading zip
// file" for a Zip64 field too short.
ContentCheck ResolveContentCheck(const CentralEntry& central, const LocalHeader& local);

}  // namespace zip
