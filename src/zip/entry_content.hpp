// Reading an entry's content: exactly its uncompressed size in bytes, decoded by its method
// in fixed blocks, with the CRC-32 compared as soon as the last byte has been decoded.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "zip/block_size.hpp"
#include "zip/file_system.hpp"
#include "zip/local_header.hpp"

namespace zip {

// The two fixed blocks that bound the memory of an extraction, whatever the entries' sizes.
struct ContentBuffers {
  std::vector<uint8_t> in = std::vector<uint8_t>(kBlockSize);
  std::vector<uint8_t> out = std::vector<uint8_t>(kBlockSize);
};

using ContentSink = std::function<void(const uint8_t* data, size_t count)>;

// Decodes the content that starts at `dataOffset` with `method` and hands it to `sink` block
// by block. `compressedSizeHint` only sizes the reads: the data may run past it. Throws
// "Stream read error" when the content ends before `check.size` bytes, the decoder's text for
// damaged data, and "Error reading zip file" for a CRC-32 mismatch; the block that completes
// the content reaches the sink only once its CRC-32 matched.
void ReadEntryContent(IArchive& archive, uint64_t dataOffset, uint64_t compressedSizeHint, unsigned method,
                      const ContentCheck& check, ContentBuffers& buffers, const ContentSink& sink);

}  // namespace zip
