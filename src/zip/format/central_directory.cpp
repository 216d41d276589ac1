#include "zip/format/central_directory.hpp"

#include <algorithm>

#include "rtl/exception.hpp"
#include "zip/format/archive_reader.hpp"
#include "zip/format/byte_order.hpp"
#include "zip/errors.hpp"
#include "zip/messages.hpp"
#include "zip/format/zip64_extra.hpp"

namespace zip {

namespace {
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr size_t kCentralHeaderSize = 46;
// The count comes from the archive: grow as headers are really read, not from the claim.
constexpr uint64_t kMaxReserve = 1 << 16;
}  // namespace

std::vector<CentralEntry> ReadCentralDirectory(IArchive& archive, uint64_t offset,
                                               uint64_t entryCount) {
  std::vector<CentralEntry> entries;
  entries.reserve(static_cast<size_t>(std::min(entryCount, kMaxReserve)));
  SequentialReader reader(archive, offset);
  std::string extra;
  for (uint64_t i = 0; i < entryCount; ++i) {
    uint8_t h[kCentralHeaderSize];
    reader.Read(h, sizeof h);
    if (Le32(h) != kCentralSignature) throw DamagedData(messages::kCentralSignature);

    CentralEntry e;
    e.versionMadeBy = Le16(h + 4);     // version made by
    e.flags = Le16(h + 8);             // general-purpose flags
    e.method = Le16(h + 10);           // compression method
    e.crc32 = Le32(h + 16);            // CRC-32
    Zip64Values values{Le32(h + 24),   // uncompressed size
                       Le32(h + 20),   // compressed size
                       Le32(h + 42)};  // relative offset of the local header
    uint16_t nameLength = Le16(h + 28);
    uint16_t extraLength = Le16(h + 30);
    uint16_t commentLength = Le16(h + 32);
    bool diskSaturated = Le16(h + 34) == kZip64Marker16;  // disk number start
    e.attributes = h[38];                                 // external file attributes, low byte

    e.name.resize(nameLength);
    reader.Read(e.name.data(), nameLength);
    extra.resize(extraLength);
    reader.Read(extra.data(), extraLength);
    reader.Skip(commentLength);

    ApplyZip64Extra(extra, values, /*hasOffset=*/true, diskSaturated);
    e.uncompressedSize = values.uncompressedSize;
    e.compressedSize = values.compressedSize;
    e.localHeaderOffset = values.localHeaderOffset;
    entries.push_back(std::move(e));
  }
  return entries;
}

}  // namespace zip
