// The central directory: every central file header read and checked, in archive order,
// before any entry is extracted. Only the fields the extraction uses are kept.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "zip/file_system.hpp"

namespace zip {

struct CentralEntry {
  uint16_t versionMadeBy;  // upper byte: the host system
  uint16_t flags;          // bit 11: name in UTF-8
  uint16_t method;
  uint32_t crc32;  // these three count when the local header defers to a data descriptor
  uint64_t compressedSize;
  uint64_t uncompressedSize;
  uint64_t localHeaderOffset;
  uint8_t attributes;  // low byte of the external file attributes
  std::string name;    // the name bytes, undecoded

  uint8_t Host() const { return static_cast<uint8_t>(versionMadeBy >> 8); }
  bool Utf8Name() const { return (flags & 0x0800) != 0; }
};

// Reads `entryCount` headers from `offset`. Throws "Invalid Zip Central Header signature"
// for a wrong signature and "Error reading zip file" when the archive ends inside a header.
std::vector<CentralEntry> ReadCentralDirectory(IArchive& archive, uint64_t offset,
                                               uint64_t entryCount);

}  // namespace zip
