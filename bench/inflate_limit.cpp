// The benchmark's lower bound for extraction: every entry of an archive decoded by zlib and
// checked with zlib's CRC-32, from memory, writing nothing. Loading the archive is not timed.
// With --libdeflate, the same by libdeflate: each entry decoded whole into one buffer, and its
// CRC-32, which is what the fastest decoder can do.
// Usage: inflate_limit [--libdeflate] ARCHIVE
// Prints "wall_seconds cpu_seconds output_bytes entries" or "unsupported <method>" when an entry is neither
// stored nor deflated (zlib has no Deflate64).
#include <libdeflate.h>
#include <zlib.h>

#include <string>

#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace {

struct Entry {
  uint16_t method;
  uint32_t crc;
  uint64_t compressed, uncompressed, offset;
};

uint64_t Le(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

std::vector<Entry> ReadDirectory(const std::vector<uint8_t>& a) {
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

}  // namespace

int main(int argc, char** argv) {
  const bool whole = argc == 3 && std::string(argv[1]) == "--libdeflate";
  if (argc != 2 && !whole) {
    std::fprintf(stderr, "usage: inflate_limit [--libdeflate] ARCHIVE\n");
    return 2;
  }
  std::ifstream in(argv[argc - 1], std::ios::binary);
  std::vector<uint8_t> archive((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<Entry> entries = ReadDirectory(archive);
  for (const Entry& e : entries) {
    if (e.method != 0 && e.method != 8) {
      std::printf("unsupported %u\n", e.method);
      return 0;
    }
  }

  std::vector<uint8_t> out(256 * 1024);
  if (whole) {
    uint64_t largest = 0;
    for (const Entry& e : entries) largest = e.uncompressed > largest ? e.uncompressed : largest;
    out.resize(largest);
  }
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return 1;
  uint64_t total = 0;
  auto start = std::chrono::steady_clock::now();
  std::clock_t cpuStart = std::clock();
  for (const Entry& e : entries) {
    const uint8_t* local = &archive[e.offset];
    const uint8_t* data = local + 30 + Le(local + 26, 2) + Le(local + 28, 2);
    uLong crc = crc32(0, nullptr, 0);
    if (whole) {
      if (e.method == 0) {
        crc = libdeflate_crc32(0, data, e.uncompressed);
      } else {
        if (libdeflate_deflate_decompress(decompressor, data, e.compressed, out.data(), e.uncompressed, nullptr) !=
            LIBDEFLATE_SUCCESS) {
          std::fprintf(stderr, "libdeflate: bad data\n");
          return 1;
        }
        crc = libdeflate_crc32(0, out.data(), e.uncompressed);
      }
    } else if (e.method == 0) {
      crc = crc32_z(crc, data, e.uncompressed);
    } else {
      inflateReset(&z);
      z.next_in = const_cast<Bytef*>(data);
      z.avail_in = static_cast<uInt>(e.compressed);  // each entry here is below 4 GiB
      int rc = Z_OK;
      while (rc != Z_STREAM_END) {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
          std::fprintf(stderr, "inflate: %s\n", z.msg ? z.msg : "error");
          return 1;
        }
        crc = crc32_z(crc, out.data(), out.size() - z.avail_out);
      }
    }
    if (crc != e.crc) {
      std::fprintf(stderr, "CRC mismatch\n");
      return 1;
    }
    total += e.uncompressed;
  }
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  inflateEnd(&z);
  libdeflate_free_decompressor(decompressor);
  std::printf("%.6f %.6f %llu %zu\n", seconds, cpu, static_cast<unsigned long long>(total),
              entries.size());
  return 0;
}
