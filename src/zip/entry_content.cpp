/*
 * Streams one entry through the output block, extending the CRC-32 over each piece before the sink
 * sees it; on a mismatch, earlier pieces have already been handed over.
 */
#include "zip/entry_content.hpp"

#include "zip/content_stream.hpp"
#include "zip/crc32.hpp"
#include "zip/errors.hpp"
#include "zip/messages.hpp"

namespace zip {

std::vector<uint8_t>& StreamInput(ContentBuffers& buffers, uint64_t compressedSizeHint) {
  // The division rounds down: with blocks of 1 MiB, a hint of 3.9 MiB counts as 3.
  if (!buffers.readAhead || compressedSizeHint / kLargeInputBlock < ContentStream::kMinBlocksAhead) return buffers.in;
  buffers.largeIn.resize(kLargeInputBlock);
  return buffers.largeIn;
}

void ReadEntryContent(IArchive& archive, uint64_t dataOffset, uint64_t compressedSizeHint, unsigned method,
                      const ContentCheck& check, ContentBuffers& buffers, const ContentSink& sink) {
  ContentStream stream(archive, dataOffset, compressedSizeHint, method, check.size,
                       StreamInput(buffers, compressedSizeHint), buffers.readAhead);
  uint32_t crc = 0;
  while (stream.Remaining() > 0) {
    uint8_t* out = buffers.out.data();
    const size_t filled = stream.Read(out, buffers.out.size());
    crc = Crc32(crc, out, filled);
    if (stream.Remaining() == 0 && crc != check.crc32) throw DamagedData(messages::kReadingZip);
    sink(out, filled);
  }
  // Empty content never enters the loop, so its stored CRC-32 is compared here with the starting
  // value 0.
  if (check.size == 0 && check.crc32 != crc) throw DamagedData(messages::kReadingZip);
}

}  // namespace zip
