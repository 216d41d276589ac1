// The size of the blocks an extraction reads from the archive and decodes into: large enough
// that a read costs little per byte, and fixed, so that the memory of an extraction does not
// grow with the entries' sizes.
#pragma once
#include <cstddef>

namespace zip {

constexpr size_t kBlockSize = 256 * 1024;

}  // namespace zip
