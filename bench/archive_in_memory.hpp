// The benchmark tools' view of a whole archive loaded into memory: its central directory's
// entries (method, CRC-32, sizes, local header offset, Zip64 included) and where each entry's
// data starts. Trusts the archive: the benchmark's archives are its own.
#pragma once
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace bench {

struct Entry {
  uint16_t method;
  uint32_t crc;
  uint64_t compressed, uncompressed, offset;
};

inline uint64_t Le(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

inline std::vector<uint8_t> LoadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

inline std::vector<Entry> ReadDirectory(const std::vector<uint8_t>& a) {
  size_t eocd = a.size() >= 22 ? a.size() - 22 : throw std::runtime_error("too short");
  while (Le(&a[eocd], 4) != 0x06054b50) {
    if (eocd == 0) throw std::runtime_error("no end record");
    --eocd;
  }
  uint64_t count = Le(&a[eocd + 10], 2), offset = Le(&a[eocd + 16], 4);
  if (count == 0xFFFF || offset == 0xFFFFFFFF) {
    uint64_t record = Le(&a[eocd - 20 + 8], 8);
    count = Le(&a[record + 32], 8);
    offset = Le(&a[record + 48], 8);
  }
  std::vector<Entry> entries;
  for (uint64_t i = 0, p = offset; i < count; ++i) {
    const uint8_t* h = &a[p];
    if (Le(h, 4) != 0x02014b50) throw std::runtime_error("bad central header");
    Entry e{static_cast<uint16_t>(Le(h + 10, 2)), static_cast<uint32_t>(Le(h + 16, 4)),
            Le(h + 20, 4), Le(h + 24, 4), Le(h + 42, 4)};
    size_t name = Le(h + 28, 2), extra = Le(h + 30, 2), comment = Le(h + 32, 2);
    // Zip64 extended information: only the saturated fields are present, in this order.
    for (const uint8_t *x = h + 46 + name, *end = x + extra; x + 4 <= end;) {
      size_t id = Le(x, 2), len = Le(x + 2, 2);
      const uint8_t* v = x + 4;
      if (id == 1) {
        if (e.uncompressed == 0xFFFFFFFF) e.uncompressed = Le(v, 8), v += 8;
        if (e.compressed == 0xFFFFFFFF) e.compressed = Le(v, 8), v += 8;
        if (e.offset == 0xFFFFFFFF) e.offset = Le(v, 8);
      }
      x += 4 + len;
    }
    entries.push_back(e);
    p += 46 + name + extra + comment;
  }
  return entries;
}

// The first byte of an entry's compressed data, past its local header.
inline const uint8_t* DataOf(const std::vector<uint8_t>& archive, const Entry& e) {
  const uint8_t* local = &archive[e.offset];
  return local + 30 + Le(local + 26, 2) + Le(local + 28, 2);
}

}  // namespace bench
