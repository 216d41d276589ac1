// Reads of the archive's records: exact reads at an offset, and a buffered sequential reader
// for the central directory, each failing with a given text when the archive ends too soon.
#pragma once
#include <cstdint>
#include <vector>

#include "zip/file_system.hpp"

namespace zip {

// Reads exactly `count` bytes at `offset`, or throws `shortText` (at once when the archive is
// shorter than `offset` + `count`, whatever their values).
void ReadExact(IArchive& archive, uint64_t offset, void* buffer, size_t count,
               const char16_t* shortText);

// Reads forward from a start offset in large blocks, so that a directory of many small
// headers costs few calls to the archive.
class SequentialReader {
 public:
  SequentialReader(IArchive& archive, uint64_t offset);
  // Copies the next `count` bytes, or throws "Error reading zip file" when the archive ends.
  void Read(void* buffer, size_t count);
  void Skip(uint64_t count);

 private:
  void Fill();
  IArchive& archive_;
  uint64_t next_;  // archive offset of the byte after the buffered ones
  std::vector<uint8_t> buffer_;
  size_t pos_ = 0, end_ = 0;
};

}  // namespace zip
