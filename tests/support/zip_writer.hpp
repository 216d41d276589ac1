// Test support: writes raw ZIP structures field by field, so that a test can build exactly the
// archive it needs (wrong signatures, Zip64 records, flag bits, odd hosts, damaged data). The
// usual entries of the tables come from entries.hpp.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

// The MS-DOS form of a local date and time (two-second steps).
constexpr uint32_t DosTime(int year, int month, int day, int hour, int minute, int second) {
  return static_cast<uint32_t>(((year - 1980) << 25) | (month << 21) | (day << 16) | (hour << 11) |
                               (minute << 5) | (second / 2));
}

constexpr uint32_t kValidDosTime = DosTime(2021, 3, 14, 9, 26, 53);

constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
constexpr uint16_t kUtf8Name = 0x0800;  // the general-purpose flag of a UTF-8 name

// Where the fields a test damages lie, counted from the start of their record.
constexpr size_t kLocalHeaderSize = 30;      // the fixed part, before the name
constexpr size_t kCentralHeaderSize = 46;    // the fixed part, before the name
constexpr size_t kExtraFieldHeaderSize = 4;  // an extra field's ID and data size
constexpr size_t kExtraFieldDataSizeAt = 2;  // its data size, within that header
// The local header offset within a central Zip64 field that also holds both sizes.
constexpr size_t kZip64LocalHeaderOffsetAt = 16;

struct TestEntry {
  std::string name;                    // name bytes of both headers
  std::string content;                 // the uncompressed content
  uint16_t method = 0;                 // 0 stored, 8 deflated here with zlib; others: content as is
  std::optional<std::string> data;     // the data bytes, instead of the method's output
  uint16_t flags = 0;                  // both headers
  std::optional<uint16_t> localFlags;  // when the local header differs
  uint16_t versionMadeBy = 20;         // host 0 (MS-DOS) in the upper byte
  uint32_t externalAttributes = 0x20;
  uint32_t dosDateTime = kValidDosTime;
  std::optional<std::string> localName;            // when the local header's name differs
  std::optional<uint32_t> localCrc, centralCrc;    // default: CRC-32 of the content
  std::optional<uint32_t> localSize, centralSize;  // uncompressed; default: the content's size
  std::string localExtra, centralExtra;            // appended after any Zip64 field
  bool zip64Local = false;            // sizes saturated, real values in a local Zip64 field
  bool zip64Central = false;          // sizes and offset saturated, values in a central Zip64 field
  bool dataDescriptor = false;        // append a signed data descriptor after the data
  std::optional<uint64_t> zip64Size;  // the Zip64 fields' uncompressed size, when not the content's
  std::optional<uint64_t> zip64CompressedSize;
};

struct ArchiveOptions {
  std::string prefix;  // bytes before the first local header (offsets include them)
  std::string comment;
  bool zip64End = false;                  // EOCD fields saturated; Zip64 record and locator written
  std::optional<uint64_t> entryCount;     // what the end records claim
  std::optional<uint64_t> centralOffset;  // what the end records claim
  std::string trailer;                    // bytes after the end record (not counted in the comment)
  // Bytes that the test inserts itself after the first entry's data (a virtual archive):
  // every offset written after that point counts them.
  uint64_t gapAfterFirstEntry = 0;
};

struct BuiltArchive {
  std::string bytes;
  std::vector<uint64_t> localOffsets;
  std::vector<uint64_t> centralOffsets;
  uint64_t centralOffset = 0;
  uint64_t endOffset = 0;  // of the 22-byte end record
  uint64_t gapOffset = 0;  // where in `bytes` the gap belongs
};

BuiltArchive BuildArchive(const std::vector<TestEntry>& entries,
                          const ArchiveOptions& options = {});

// A Unicode Path extra field (ID 0x7075) for `utf8Name`, stamped with the CRC-32 of `headerName`.
std::string UnicodePathField(const std::string& headerName, const std::string& utf8Name);

// Raw deflate (no header) of `content`.
std::string Deflate(const std::string& content);

uint32_t Crc32(const std::string& bytes);

void Put16(std::string& out, uint16_t v);
void Put32(std::string& out, uint32_t v);
void Put64(std::string& out, uint64_t v);
void Poke32(std::string& bytes, uint64_t offset, uint32_t v);

}  // namespace test_support
