#include "zip/pipeline/entry_content.hpp"

#include <algorithm>
#include <limits>

#include "zip/decode/compression_method.hpp"
#include "zip/pipeline/content_crc.hpp"
#include "zip/pipeline/content_stream.hpp"
#include "zip/pipeline/write_behind.hpp"

namespace zip {

namespace {

// Decoded content written in the blocks of streaming, so that the caller hears of it in the
// same steps whichever way it was decoded.
void HandOn(const uint8_t* data, size_t size, IOutputFile& file, const WrittenContent& written) {
  for (size_t at = 0; at < size; at += kBlockSize) {
    const size_t n = std::min(kBlockSize, size - at);
    file.Write(data + at, n);
    written(n);
  }
}

bool DecodeWhole(ContentBuffers& buffers, const uint8_t* in, size_t inLen, uint8_t* out,
                 const ContentCheck& check) {
  if (!buffers.wholeDecoder) buffers.wholeDecoder = std::make_unique<WholeDeflateDecoder>();
  const size_t size = static_cast<size_t>(check.size);
  return buffers.wholeDecoder->Decode(in, inLen, out, size) && ContentCrc(check).Add(out, size);
}

// The entry decoded whole from the buffer and written; false, with nothing written, when the
// whole decoding does not give the content.
bool WriteWhole(IArchive& archive, uint64_t dataOffset, uint64_t packed, const ContentCheck& check,
                ContentBuffers& buffers, IOutputFile& file, const WrittenContent& written) {
  const uint64_t total = packed + check.size;
  // A buffer beyond what a worker keeps is a share of the budget, for this entry only.
  std::unique_ptr<WholeBudget::Share> share;
  if (buffers.sharedBudget && total > kKeptWholeBuffer) share = buffers.sharedBudget->Take(total);
  // Declared after the share, so that the memory goes before the share is given back.
  struct Release {
    std::vector<uint8_t>& whole;
    bool shared;
    ~Release() {
      if (shared && whole.capacity() > kKeptWholeBuffer) std::vector<uint8_t>().swap(whole);
    }
  } release{buffers.whole, buffers.sharedBudget != nullptr};
  std::vector<uint8_t>& whole = buffers.whole;
  if (whole.size() < total) whole.resize(static_cast<size_t>(total));
  uint8_t* in = whole.data();
  uint8_t* out = whole.data() + packed;
  const size_t inLen = static_cast<size_t>(packed), outLen = static_cast<size_t>(check.size);
  if (archive.ReadAt(dataOffset, in, inLen) != inLen ||
      !DecodeWhole(buffers, in, inLen, out, check)) {
    return false;
  }
  HandOn(out, outLen, file, written);
  return true;
}

}  // namespace

void WriteEntryContent(IArchive& archive, uint64_t dataOffset, uint64_t compressedSize,
                       unsigned method, const ContentCheck& check, ContentBuffers& buffers,
                       IOutputFile& file, const WrittenContent& written) {
  auto streamToFile = [&] {
    if (check.size <= kBlockSize) {
      return ReadEntryContent(archive, dataOffset, compressedSize, method, check, buffers,
                              [&](const uint8_t* data, size_t count) {
                                file.Write(data, count);
                                written(count);
                              });
    }
    // More than one block: each is checked and written while the next is decoded.
    ContentStream content(archive, dataOffset, compressedSize, method, check.size,
                          StreamInput(buffers, compressedSize), buffers.reader.get());
    WriteBehind writer(
        *buffers.writer, file, check, written,
        method == kStored ? WriteBehind::CheckOn::Caller : WriteBehind::CheckOn::Writer);
    try {
      while (content.Remaining() > 0) writer.Write(content.Read(writer.Block(), kBlockSize));
    } catch (...) {
      writer.Finish();  // a failed write came before the failure in hand: it is the one to report
      throw;
    }
    writer.Finish();
  };

  // The compressed bytes as far as the archive has them; a stream that runs past the stated
  // size fails the whole decoding and is streamed.
  const uint64_t archiveSize = archive.Size();
  const uint64_t packed =
      std::min(compressedSize, dataOffset < archiveSize ? archiveSize - dataOffset : 0);
  const uint64_t size = check.size;
  if (method != kDeflated || size == 0 || packed == 0 ||
      size > std::numeric_limits<uint64_t>::max() - packed) {
    return streamToFile();
  }
  const uint64_t total = packed + size;

  if (total <= buffers.limits.budget &&
      WriteWhole(archive, dataOffset, packed, check, buffers, file, written))
    return;
  streamToFile();
}

void ReadEntryContent(IArchive& archive, uint64_t dataOffset, uint64_t compressedSizeHint,
                      unsigned method, const ContentCheck& check, ContentBuffers& buffers,
                      const ContentSink& sink) {
  ContentStream stream(archive, dataOffset, compressedSizeHint, method, check.size,
                       StreamInput(buffers, compressedSizeHint), buffers.reader.get());
  ContentCrc crc(check);
  if (check.size == 0) crc.Check(nullptr, 0);
  while (stream.Remaining() > 0) {
    uint8_t* out = buffers.out.data();
    const size_t filled = stream.Read(out, buffers.out.size());
    crc.Check(out, filled);
    sink(out, filled);
  }
}

}  // namespace zip
