// An entry's content, decoded by its method and held to its size and CRC-32 (ContentCrc): read
// block by block into a sink, or written into its file by the fastest way that fits in bounded
// memory, deflate decoded whole by libdeflate when its compressed bytes and content fit the
// whole budget and everything else streamed, each block checked and written by the worker's
// write-behind while the next is decoded (the content decision of docs/extraction.md).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

#include "zip/file_system.hpp"
#include "zip/format/local_header.hpp"
#include "zip/pipeline/content_buffers.hpp"

namespace zip {

using ContentSink = std::function<void(const uint8_t* data, size_t count)>;

// Decodes the content that starts at `dataOffset` with `method` and hands it to `sink` block
// by block. `compressedSizeHint` only sizes the reads: the data may run past it. Throws
// "Stream read error" when the content ends before `check.size` bytes, the decoder's text for
// damaged data, and "Error reading zip file" for a CRC-32 mismatch; the block that completes
// the content reaches the sink only once its CRC-32 matched.
void ReadEntryContent(IArchive& archive, uint64_t dataOffset, uint64_t compressedSizeHint,
                      unsigned method, const ContentCheck& check, ContentBuffers& buffers,
                      const ContentSink& sink);

// Writes the content at `dataOffset` into `file` (just created, nothing written yet), with the
// same outcome as streaming it through ReadEntryContent into file.Write: whenever the whole
// decoding does not give exactly `check.size` bytes with the right CRC-32, the entry is
// streamed again from its start, and that decides the failure and its text. `written` hears
// of the content as it lands in the file, in the content reader's blocks whichever way it was
// decoded.
using WrittenContent = std::function<void(size_t count)>;
void WriteEntryContent(IArchive& archive, uint64_t dataOffset, uint64_t compressedSize,
                       unsigned method, const ContentCheck& check, ContentBuffers& buffers,
                       IOutputFile& file, const WrittenContent& written);

}  // namespace zip
