// CRC-32 of ZIP entries and of the Unicode-path extra field, by libdeflate (which picks the
// fastest form the processor has).
#pragma once
#include <cstddef>
#include <cstdint>

namespace zip {

// The CRC-32 of `size` bytes at `data`, continuing `crc` (0 to start).
uint32_t Crc32(uint32_t crc, const void* data, size_t size);

}  // namespace zip
