// The benchmark's lower bound for extraction: every entry of an archive decoded by zlib and
// checked with zlib's CRC-32, from memory, writing nothing. Loading the archive is not timed.
// With --libdeflate, the same by libdeflate: each entry decoded whole into one buffer, and its
// CRC-32, which is what the fastest decoder can do.
// Usage: inflate_limit [--libdeflate] ARCHIVE
// Prints "wall_seconds cpu_seconds output_bytes entries" or "unsupported <method>" when an entry is
// neither stored nor deflated (zlib has no Deflate64).
#include <libdeflate.h>
#include <zlib.h>

#include <string>

#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "archive_in_memory.hpp"

using bench::Entry;

int main(int argc, char** argv) {
  const bool whole = argc == 3 && std::string(argv[1]) == "--libdeflate";
  if (argc != 2 && !whole) {
    std::fprintf(stderr, "usage: inflate_limit [--libdeflate] ARCHIVE\n");
    return 2;
  }
  const std::vector<uint8_t> archive = bench::LoadFile(argv[argc - 1]);
  std::vector<Entry> entries = bench::ReadDirectory(archive);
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
    const uint8_t* data = bench::DataOf(archive, e);
    uLong crc = crc32(0, nullptr, 0);
    if (whole) {
      if (e.method == 0) {
        crc = libdeflate_crc32(0, data, e.uncompressed);
      } else {
        if (libdeflate_deflate_decompress(decompressor, data, e.compressed, out.data(),
                                          e.uncompressed, nullptr) != LIBDEFLATE_SUCCESS) {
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
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  inflateEnd(&z);
  libdeflate_free_decompressor(decompressor);
  std::printf("%.6f %.6f %llu %zu\n", seconds, cpu, static_cast<unsigned long long>(total),
              entries.size());
  return 0;
}
