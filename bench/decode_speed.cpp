// The benchmark's measure of the streaming decoder alone: every deflate and Deflate64 entry of an
// archive decoded from memory by zip::DeflateStreamDecoder, fed and drained in blocks of the
// extraction's size, writing nothing and checking no CRC (the output size is checked). With
// --zlib, deflate entries are decoded by zlib's inflate the same way, for comparison.
// Usage: decode_speed [--zlib] ARCHIVE
// Prints wall and CPU seconds and MB/s of output, the output bytes and the entries decoded. Loading
// the archive is not timed.
#include <zlib.h>

#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "zip/pipeline/tuning.hpp"
#include "zip/decode/deflate_stream_decoder.hpp"

#include "archive_in_memory.hpp"

namespace {

using bench::Entry;

uint64_t DecodeOurs(const uint8_t* data, const Entry& e, std::vector<uint8_t>& out) {
  zip::DeflateStreamDecoder decoder(e.method == 8 ? zip::DeflateStreamDecoder::Format::Deflate
                                                  : zip::DeflateStreamDecoder::Format::Deflate64);
  uint64_t inPos = 0, total = 0;
  for (;;) {
    const size_t inLen =
        static_cast<size_t>(std::min<uint64_t>(zip::kBlockSize, e.compressed - inPos));
    size_t used = 0, produced = 0;
    const auto status = decoder.Decode(data + inPos, inLen, used, out.data(), out.size(), produced);
    inPos += used;
    total += produced;
    if (status == zip::DeflateStreamDecoder::Status::StreamEnd) return total;
    if (status == zip::DeflateStreamDecoder::Status::DataError)
      throw std::runtime_error(decoder.Reason());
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
  const std::vector<uint8_t> archive = bench::LoadFile(argv[argc - 1]);
  const std::vector<Entry> entries = bench::ReadDirectory(archive);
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
      const uint8_t* data = bench::DataOf(archive, e);
      const uint64_t n = zlib ? DecodeZlib(data, e, out, z) : DecodeOurs(data, e, out);
      if (n != e.uncompressed) throw std::runtime_error("wrong output size");
      total += n;
      ++decoded;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  inflateEnd(&z);
  std::printf("%.3f s %.1f MB/s, CPU %.3f s %.1f MB/s, %llu bytes %zu entries\n", seconds,
              total / seconds / 1e6, cpu, total / cpu / 1e6, static_cast<unsigned long long>(total),
              decoded);
  return 0;
}
