// The benchmark's measure of the streaming decoder alone: every deflate and Deflate64 entry of an
// archive decoded from memory by zip::DeflateStreamDecoder, fed and drained in blocks of the
// extraction's size, writing nothing and checking no CRC (the output size is checked). With
// --zlib, deflate entries are decoded by zlib's inflate the same way, for comparison.
// Usage: decode_speed [--zlib] ARCHIVE
// Prints wall and CPU seconds and MB/s of output, the output bytes and the entries decoded. Loading the archive is not timed.
#include <zlib.h>

#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "zip/block_size.hpp"
#include "zip/deflate_stream_decoder.hpp"

namespace {

struct Entry {
  uint16_t method;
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
    Entry e{static_cast<uint16_t>(Le(h + 10, 2)), Le(h + 20, 4), Le(h + 24, 4), Le(h + 42, 4)};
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

uint64_t DecodeOurs(const uint8_t* data, const Entry& e, std::vector<uint8_t>& out) {
  zip::DeflateStreamDecoder decoder(e.method == 8 ? zip::DeflateStreamDecoder::Format::kDeflate
                                                  : zip::DeflateStreamDecoder::Format::kDeflate64);
  uint64_t inPos = 0, total = 0;
  for (;;) {
    const size_t inLen = static_cast<size_t>(std::min<uint64_t>(zip::kBlockSize, e.compressed - inPos));
    size_t used = 0, produced = 0;
    const auto status = decoder.Decode(data + inPos, inLen, used, out.data(), out.size(), produced);
    inPos += used;
    total += produced;
    if (status == zip::DeflateStreamDecoder::Status::StreamEnd) return total;
    if (status == zip::DeflateStreamDecoder::Status::DataError) throw std::runtime_error(decoder.Reason());
    if (used == 0 && produced == 0) throw std::runtime_error("stream cut short");
  }
}

uint64_t DecodeZlib(const uint8_t* data, const Entry& e, std::vector<uint8_t>& out, z_stream& z) {
  inflateReset(&z);
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(e.compressed);  // each entry here is below 4 GiB
  uint64_t total = 0;
  for (int rc = Z_OK; rc != Z_STREAM_END;) {
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) throw std::runtime_error(z.msg ? z.msg : "inflate error");
    total += out.size() - z.avail_out;
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  const bool zlib = argc == 3 && std::string(argv[1]) == "--zlib";
  if (argc != 2 && !zlib) {
    std::fprintf(stderr, "usage: decode_speed [--zlib] ARCHIVE\n");
    return 2;
  }
  std::ifstream in(argv[argc - 1], std::ios::binary | std::ios::ate);
  std::vector<uint8_t> archive(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
  const std::vector<Entry> entries = ReadDirectory(archive);
  std::vector<uint8_t> out(zip::kBlockSize);
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return 1;
  uint64_t total = 0;
  size_t decoded = 0;
  const auto start = std::chrono::steady_clock::now();
  const std::clock_t cpuStart = std::clock();
  try {
    for (const Entry& e : entries) {
      if (e.method != 8 && e.method != 9) continue;
      if (zlib && e.method != 8) continue;
      const uint8_t* local = &archive[e.offset];
      const uint8_t* data = local + 30 + Le(local + 26, 2) + Le(local + 28, 2);
      const uint64_t n = zlib ? DecodeZlib(data, e, out, z) : DecodeOurs(data, e, out);
      if (n != e.uncompressed) throw std::runtime_error("wrong output size");
      total += n;
      ++decoded;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  inflateEnd(&z);
  std::printf("%.3f s %.1f MB/s, CPU %.3f s %.1f MB/s, %llu bytes %zu entries\n", seconds,
              total / seconds / 1e6, cpu, total / cpu / 1e6, static_cast<unsigned long long>(total), decoded);
  return 0;
}
