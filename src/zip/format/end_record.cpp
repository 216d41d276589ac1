#include "zip/format/end_record.hpp"

#include <algorithm>
#include <vector>

#include "rtl/exception.hpp"
#include "zip/format/archive_reader.hpp"
#include "zip/format/byte_order.hpp"
#include "zip/errors.hpp"
#include "zip/messages.hpp"

namespace zip {

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr size_t kEndSize = 22;
constexpr size_t kLocatorSize = 20;
constexpr size_t kZip64EndSize = 56;
// The end record plus the longest comment it can announce.
constexpr size_t kSearchWindow = kEndSize + 0xFFFF;

CentralDirectoryLocation ReadZip64(IArchive& archive, uint64_t endOffset) {
  if (endOffset < kLocatorSize) throw DamagedData(messages::kReadingZip);
  uint8_t locator[kLocatorSize];
  ReadExact(archive, endOffset - kLocatorSize, locator, sizeof locator, messages::kReadingZip);
  if (Le32(locator) != kZip64LocatorSignature) throw DamagedData(messages::kReadingZip);
  uint64_t recordOffset = Le64(locator + 8);  // offset of the Zip64 end of central directory record

  uint8_t record[kZip64EndSize];
  ReadExact(archive, recordOffset, record, sizeof record, messages::kReadingZip);
  if (Le32(record) != kZip64EndSignature) throw DamagedData(messages::kReadingZip);
  uint64_t centralOffset = Le64(record + 48);  // offset of the central directory
  if (centralOffset > archive.Size()) throw DamagedData(messages::kReadingZip);
  return {Le64(record + 32),  // total number of entries
          centralOffset};
}

}  // namespace

CentralDirectoryLocation LocateCentralDirectory(IArchive& archive) {
  uint64_t size = archive.Size();
  if (size == 0) throw DamagedData(messages::kStreamRead);
  if (size < kEndSize) throw DamagedData(messages::kReadingZip);

  size_t window = static_cast<size_t>(std::min<uint64_t>(size, kSearchWindow));
  uint64_t windowStart = size - window;
  std::vector<uint8_t> tail(window);
  ReadExact(archive, windowStart, tail.data(), window, messages::kReadingZip);

  // The record nearest to the end wins; it must fit whole before the end of the file.
  for (size_t pos = window - kEndSize + 1; pos-- > 0;) {
    const uint8_t* end = tail.data() + pos;
    if (Le32(end) != kEndSignature) continue;
    uint16_t disk = Le16(end + 4);            // number of this disk
    uint16_t centralDisk = Le16(end + 6);     // disk where the central directory starts
    uint16_t entriesOnDisk = Le16(end + 8);   // entries on this disk
    uint16_t totalEntries = Le16(end + 10);   // total entries
    uint32_t centralSize = Le32(end + 12);    // size of the central directory
    uint32_t centralOffset = Le32(end + 16);  // offset of the central directory
    bool zip64 = disk == kZip64Marker16 || centralDisk == kZip64Marker16 ||
                 entriesOnDisk == kZip64Marker16 || totalEntries == kZip64Marker16 ||
                 centralSize == kZip64Marker32 || centralOffset == kZip64Marker32;
    if (zip64) return ReadZip64(archive, windowStart + pos);
    return {totalEntries, centralOffset};
  }
  throw DamagedData(messages::kReadingZip);
}

}  // namespace zip
