/*
 * Reads the header in two steps, the fixed part first because it gives the lengths of the name and
 * extra field. The sizes are kept as stored, possibly saturated; ResolveContentCheck later settles
 * which size and CRC-32 count.
 */
#include "zip/format/local_header.hpp"

#include "rtl/exception.hpp"
#include "zip/format/archive_reader.hpp"
#include "zip/format/byte_order.hpp"
#include "zip/errors.hpp"
#include "zip/messages.hpp"
#include "zip/format/zip64_extra.hpp"

namespace zip {

namespace {
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kLocalHeaderSize = 30;
}  // namespace

LocalHeader ReadLocalHeader(IArchive& archive, uint64_t offset) {
  uint8_t h[kLocalHeaderSize];
  ReadExact(archive, offset, h, sizeof h, messages::kReadingZip);
  if (Le32(h) != kLocalSignature) throw DamagedData(messages::kLocalSignature);

  LocalHeader local;
  local.flags = Le16(h + 6);              // general-purpose flags
  // One 32-bit read spans both 16-bit fields, which puts the time in the low half as
  // DecodeDosDateTime expects.
  local.dosDateTime = Le32(h + 10);       // last modification time, then date
  local.crc32 = Le32(h + 14);             // CRC-32
  local.compressedSize = Le32(h + 18);    // compressed size
  local.uncompressedSize = Le32(h + 22);  // uncompressed size
  uint16_t nameLength = Le16(h + 26);
  uint16_t extraLength = Le16(h + 28);

  // Name and extra field follow the header directly; one read for both.
  std::string both(size_t{nameLength} + extraLength, '\0');
  ReadExact(archive, offset + kLocalHeaderSize, both.data(), both.size(), messages::kReadingZip);
  local.name = both.substr(0, nameLength);
  local.extra = both.substr(nameLength);
  // With a header at 100, a 5-byte name and a 4-byte extra field, the data begins at 139.
  local.dataOffset = offset + kLocalHeaderSize + both.size();
  return local;
}

ContentCheck ResolveContentCheck(const CentralEntry& central, const LocalHeader& local) {
  // The central sizes were already widened by ReadCentralDirectory, so no Zip64 lookup is needed
  // here.
  if (local.HasDataDescriptor()) return {central.uncompressedSize, central.crc32};
  // The compressed size is passed though its result is dropped: when saturated, it adds to the
  // length the Zip64 field must have.
  Zip64Values values{local.uncompressedSize, local.compressedSize, 0};
  ApplyZip64Extra(local.extra, values, /*hasOffset=*/false, /*diskSaturated=*/false);
  return {values.uncompressedSize, local.crc32};
}

}  // namespace zip
