#include "zip/pipeline/entry_content.hpp"

#include <algorithm>

#include "zip/pipeline/content_stream.hpp"
#include "zip/decode/crc32.hpp"
#include "zip/errors.hpp"
#include "zip/messages.hpp"

namespace zip {

std::unique_ptr<WholeBudget::Share> WholeBudget::Take(uint64_t bytes) {
  bytes = std::min(bytes, total_);
  std::unique_lock<std::mutex> lock(mutex_);
  freed_.wait(lock, [this, bytes] { return free_ >= bytes; });
  free_ -= bytes;
  return std::make_unique<Share>(*this, bytes);
}

void WholeBudget::GiveBack(uint64_t bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    free_ += bytes;
  }
  freed_.notify_all();
}

void ContentBuffers::StartHelpers(bool readAhead) {
  writer = StartExecutor();
  reader = readAhead ? StartExecutor() : nullptr;
}

std::vector<uint8_t>& StreamInput(ContentBuffers& buffers, uint64_t compressedSizeHint) {
  if (!buffers.reader || compressedSizeHint / kLargeInputBlock < kMinBlocksAhead) return buffers.in;
  buffers.largeIn.resize(kLargeInputBlock);
  return buffers.largeIn;
}

void ReadEntryContent(IArchive& archive, uint64_t dataOffset, uint64_t compressedSizeHint,
                      unsigned method, const ContentCheck& check, ContentBuffers& buffers,
                      const ContentSink& sink) {
  ContentStream stream(archive, dataOffset, compressedSizeHint, method, check.size,
                       StreamInput(buffers, compressedSizeHint), buffers.reader.get());
  uint32_t crc = 0;
  while (stream.Remaining() > 0) {
    uint8_t* out = buffers.out.data();
    const size_t filled = stream.Read(out, buffers.out.size());
    crc = Crc32(crc, out, filled);
    if (stream.Remaining() == 0 && crc != check.crc32) throw DamagedData(messages::kReadingZip);
    sink(out, filled);
  }
  if (check.size == 0 && check.crc32 != crc) throw DamagedData(messages::kReadingZip);
}

}  // namespace zip
