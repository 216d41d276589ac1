/*
 * Continues a CRC-32 through libdeflate; empty input returns crc unchanged.
 */
#include "zip/decode/crc32.hpp"

#include <libdeflate.h>

namespace zip {

uint32_t Crc32(uint32_t crc, const void* data, size_t size) {
  return size == 0 ? crc : libdeflate_crc32(crc, data, size);
}

}  // namespace zip
