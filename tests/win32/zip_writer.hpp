// A minimal ZIP writer for tests: stored entries with exactly the header fields a test sets,
// so an archive can carry a chosen attribute byte, host system, name encoding or time.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testzip {

// The MS-DOS form of a local date and time.
constexpr uint32_t DosTime(int year, int month, int day, int hour, int minute, int second) {
  return static_cast<uint32_t>(((year - 1980) << 25) | (month << 21) | (day << 16) |
                               (hour << 11) | (minute << 5) | (second / 2));
}

struct Entry {
  std::string name;                       // the name bytes as stored
  std::string content;                    // stored unchanged
  uint8_t attributes = 0;                 // low byte of the external attributes
  uint8_t host = 0;                       // upper byte of "version made by": 0 is MS-DOS
  uint16_t flags = 0;                     // general-purpose flags; 0x0800 is a UTF-8 name
  uint32_t time = DosTime(2001, 2, 3, 4, 5, 6);
  bool damagedCrc = false;                // store a CRC-32 that does not match the content
};

constexpr uint16_t kUtf8Name = 0x0800;

inline void Put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
inline void Put32(std::string& s, uint32_t v) {
  Put16(s, static_cast<uint16_t>(v));
  Put16(s, static_cast<uint16_t>(v >> 16));
}

// The archive's bytes: local headers with their content, the central directory, the end record.
inline std::string Build(const std::vector<Entry>& entries) {
  std::string out, directory;
  for (const Entry& e : entries) {
    uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.content.data()),
              static_cast<uInt>(e.content.size())));
    if (e.damagedCrc) crc ^= 1;
    const uint32_t offset = static_cast<uint32_t>(out.size());
    const auto size = static_cast<uint32_t>(e.content.size());
    // Local file header.
    Put32(out, 0x04034b50);
    Put16(out, 20);  // version needed
    Put16(out, e.flags);
    Put16(out, 0);  // method: stored
    Put32(out, e.time);
    Put32(out, crc);
    Put32(out, size);  // compressed
    Put32(out, size);  // uncompressed
    Put16(out, static_cast<uint16_t>(e.name.size()));
    Put16(out, 0);  // extra field
    out += e.name;
    out += e.content;
    // Central directory file header.
    Put32(directory, 0x02014b50);
    Put16(directory, static_cast<uint16_t>(e.host << 8 | 20));
    Put16(directory, 20);
    Put16(directory, e.flags);
    Put16(directory, 0);
    Put32(directory, e.time);
    Put32(directory, crc);
    Put32(directory, size);
    Put32(directory, size);
    Put16(directory, static_cast<uint16_t>(e.name.size()));
    Put16(directory, 0);  // extra field
    Put16(directory, 0);  // comment
    Put16(directory, 0);  // disk number
    Put16(directory, 0);  // internal attributes
    Put32(directory, e.attributes);
    Put32(directory, offset);
    directory += e.name;
  }
  const auto count = static_cast<uint16_t>(entries.size());
  const auto directoryOffset = static_cast<uint32_t>(out.size());
  out += directory;
  // End of central directory record.
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, count);
  Put16(out, count);
  Put32(out, static_cast<uint32_t>(directory.size()));
  Put32(out, directoryOffset);
  Put16(out, 0);
  return out;
}

}  // namespace testzip
