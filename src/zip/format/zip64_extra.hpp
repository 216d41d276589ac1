// The Zip64 extended information field (ID 0x0001): the 64-bit values of a header whose
// 32-bit (or 16-bit) fields hold the marker, in the order uncompressed size, compressed size,
// local header offset, disk number, each present only when its field is saturated.
#pragma once
#include <cstdint>
#include <string_view>

namespace zip {

struct Zip64Values {
  uint64_t uncompressedSize;
  uint64_t compressedSize;
  uint64_t localHeaderOffset;
};

// Replaces each saturated value of `values` by its 64-bit value from the header's extra
// field. `diskSaturated` tells whether the 16-bit disk number holds the marker (its value is
// skipped). Throws "Error reading zip file" when the Zip64 field is too short for the values
// it must hold. Without a Zip64 field the 32-bit values stand as they are.
void ApplyZip64Extra(std::string_view extra, Zip64Values& values, bool hasOffset,
                     bool diskSaturated);

}  // namespace zip
