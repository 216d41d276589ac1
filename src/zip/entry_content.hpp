// Reading an entry's content: exactly its uncompressed size in bytes, decoded by its method
// in fixed blocks, with the CRC-32 compared as soon as the last byte has been decoded.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "zip/block_size.hpp"
#include "zip/file_system.hpp"
#include "zip/local_header.hpp"
#include "zip/whole_deflate_decoder.hpp"

namespace zip {

// Where an entry is decoded whole by libdeflate rather than streamed (see entry_writer.hpp).
struct WholeEntryLimits {
#ifndef KELBRIN_STREAM_ONLY
  // Compressed bytes plus content up to this: in one buffer of this size at most; larger
  // entries stream. A whole decoding reports no progress until it is done, and this much is
  // a few hundredths of a second of it, so a window that handles its messages in the progress
  // reports is never kept waiting longer than by a streamed block or two.
  static constexpr uint64_t kBudget = uint64_t{32} << 20;
#else
  static constexpr uint64_t kBudget = 0;
#endif
  uint64_t budget = kBudget;
};

// The memory of an extraction, bounded whatever the entries' sizes: two fixed blocks for
// streaming (and a larger input block for entries read ahead), and the buffer of entries
// decoded whole, within its budget.
struct ContentBuffers {
  std::vector<uint8_t> in = std::vector<uint8_t>(kBlockSize);
  std::vector<uint8_t> out = std::vector<uint8_t>(kBlockSize);
  std::vector<uint8_t> largeIn;  // see StreamInput; made on first use
  // The archive may be read from another thread beside this one (IFileSystem::ConcurrentFiles):
  // a large streamed entry's input is then read ahead, into one more block while it streams.
  bool readAhead = false;
  WholeEntryLimits limits;
  std::vector<uint8_t> whole;                          // grows up to limits.budget
  std::unique_ptr<WholeDeflateDecoder> wholeDecoder;  // made on first use
};

// A large entry whose input is read ahead reads it in blocks of this size rather than
// kBlockSize, so that the reading thread is woken a quarter as often: each wake-up is a system
// call on the decoding thread.
constexpr size_t kLargeInputBlock = size_t{1} << 20;

// The input block for an entry's stream: buffers.in, or buffers.largeIn for an entry that will
// be read ahead in large blocks (ContentStream::kMinBlocksAhead of them at least).
std::vector<uint8_t>& StreamInput(ContentBuffers& buffers, uint64_t compressedSizeHint);

using ContentSink = std::function<void(const uint8_t* data, size_t count)>;

// Decodes the content that starts at `dataOffset` with `method` and hands it to `sink` block
// by block. `compressedSizeHint` only sizes the reads: the data may run past it. Throws
// "Stream read error" when the content ends before `check.size` bytes, the decoder's text for
// damaged data, and "Error reading zip file" for a CRC-32 mismatch; the block that completes
// the content reaches the sink only once its CRC-32 matched.
void ReadEntryContent(IArchive& archive, uint64_t dataOffset, uint64_t compressedSizeHint, unsigned method,
                      const ContentCheck& check, ContentBuffers& buffers, const ContentSink& sink);

}  // namespace zip
