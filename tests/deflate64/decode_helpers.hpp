// Test helpers: run the Deflate64 decoder over a whole stream in chunks of chosen sizes, and
// read the raw entries of a ZIP archive made by another program.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "zip/decode/deflate_stream_decoder.hpp"

namespace deflate64_test {

using Status = zip::DeflateStreamDecoder::Status;

inline const char* StatusName(Status status) {
  switch (status) {
    case Status::Ok:
      return "Ok";
    case Status::StreamEnd:
      return "StreamEnd";
    case Status::DataError:
      return "DataError";
  }
  return "?";
}

}  // namespace deflate64_test

namespace zip {
inline void PrintTo(DeflateStreamDecoder::Status status, std::ostream* os) {
  *os << deflate64_test::StatusName(status);
}
}  // namespace zip

namespace deflate64_test {

struct DecodeOutcome {
  Status status = Status::Ok;
  bool stalled = false;  // Ok, but all input was taken and nothing more came out
  std::vector<uint8_t> output;
  size_t inputUsed = 0;
  std::string reason;  // the decoder's reason after DataError
};

// Decodes `stream`, offering input and output room (never 0) in chunks that cycle through the
// given sizes, with one output buffer reused for every call. Stops at StreamEnd or DataError, when
// the input is used up and nothing more comes out, or once more than maxOutput bytes came out.
inline DecodeOutcome DecodeInChunks(const std::vector<uint8_t>& stream,
                                    std::vector<size_t> inChunks, std::vector<size_t> outChunks,
                                    size_t maxOutput = size_t{64} << 20) {
  zip::DeflateStreamDecoder decoder(zip::DeflateStreamDecoder::Format::Deflate64);
  DecodeOutcome outcome;
  std::vector<uint8_t> buffer(*std::max_element(outChunks.begin(), outChunks.end()));
  for (size_t call = 0;; ++call) {
    const size_t inLen =
        std::min(inChunks[call % inChunks.size()], stream.size() - outcome.inputUsed);
    const size_t outLen = outChunks[call % outChunks.size()];
    size_t inUsed = 0;
    size_t outUsed = 0;
    outcome.status = decoder.Decode(stream.data() + outcome.inputUsed, inLen, inUsed, buffer.data(),
                                    outLen, outUsed);
    EXPECT_LE(inUsed, inLen);
    EXPECT_LE(outUsed, outLen);
    outcome.inputUsed += inUsed;
    outcome.output.insert(outcome.output.end(), buffer.begin(),
                          buffer.begin() + static_cast<std::ptrdiff_t>(outUsed));
    if (outcome.status != Status::Ok || outcome.output.size() > maxOutput) break;
    if (inUsed == 0 && outUsed == 0) {
      if (outcome.inputUsed == stream.size()) {
        outcome.stalled = true;
        break;
      }
      ADD_FAILURE() << "no progress with input and room on offer, at input byte "
                    << outcome.inputUsed;
      break;
    }
  }
  if (decoder.Reason()) outcome.reason = decoder.Reason();
  return outcome;
}

inline DecodeOutcome DecodeWhole(const std::vector<uint8_t>& stream) {
  return DecodeInChunks(stream, {stream.size() + 1}, {size_t{1} << 20});
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot open " + path);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file),
                              std::istreambuf_iterator<char>());
}

struct RawZipEntry {
  std::string name;
  unsigned method = 0;
  uint32_t crc = 0;
  uint64_t size = 0;
  std::vector<uint8_t> data;  // the compressed bytes
};

// The entries of a small, well-formed ZIP archive (no Zip64), as its central directory lists them.
inline std::vector<RawZipEntry> ReadZipEntries(const std::vector<uint8_t>& zip) {
  auto u16 = [&](size_t at) {
    if (at + 2 > zip.size()) throw std::runtime_error("archive cut short");
    return static_cast<unsigned>(zip[at] | zip[at + 1] << 8);
  };
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(u16(at) | uint32_t{u16(at + 2)} << 16);
  };
  if (zip.size() < 22) throw std::runtime_error("not an archive");
  size_t end = zip.size() - 22;
  while (u32(end) != 0x06054b50) {
    if (end == 0) throw std::runtime_error("no end of central directory record");
    --end;
  }
  std::vector<RawZipEntry> entries(u16(end + 10));
  size_t at = u32(end + 16);
  for (RawZipEntry& entry : entries) {
    if (u32(at) != 0x02014b50) throw std::runtime_error("bad central header");
    entry.method = u16(at + 10);
    entry.crc = u32(at + 16);
    const uint32_t compressedSize = u32(at + 20);
    entry.size = u32(at + 24);
    const unsigned nameLength = u16(at + 28);
    const size_t local = u32(at + 42);
    entry.name.assign(zip.begin() + static_cast<std::ptrdiff_t>(at + 46),
                      zip.begin() + static_cast<std::ptrdiff_t>(at + 46 + nameLength));
    at += 46 + nameLength + u16(at + 30) + u16(at + 32);
    if (u32(local) != 0x04034b50) throw std::runtime_error("bad local header");
    const size_t data = local + 30 + u16(local + 26) + u16(local + 28);
    if (data > zip.size() || compressedSize > zip.size() - data)
      throw std::runtime_error("entry data cut short");
    entry.data.assign(zip.begin() + static_cast<std::ptrdiff_t>(data),
                      zip.begin() + static_cast<std::ptrdiff_t>(data + compressedSize));
  }
  return entries;
}

}  // namespace deflate64_test
