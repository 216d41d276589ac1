// Writing an entry's content into its file by the fastest way that fits in bounded memory:
// deflate decoded whole by libdeflate when its compressed bytes and content fit the whole
// budget; everything else streamed, each block checked and written by the worker's write-behind
// while the next is decoded (the content decision of docs/extraction.md).
#pragma once
#include <cstdint>
#include <functional>

#include "zip/pipeline/entry_content.hpp"
#include "zip/file_system.hpp"
#include "zip/format/local_header.hpp"

namespace zip {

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
