// Deflate entries that zlib refuses but libdeflate would decode (symbols and counts beyond the
// alphabets, a repeat past the last code length, the missing half of a one-bit code): each must
// fail with "data error" at every size and worker count, whether the entry is decoded whole or
// streamed, and zlib, the reference, must refuse each stream too.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "bit_writer.hpp"
#include "rtl/exception.hpp"
#include "support/locked_file_system.hpp"
#include "support/recording_file_system.hpp"
#include "support/zip_writer.hpp"
#include "zip/extraction.hpp"

namespace deflate64_test {
namespace {

using Bytes = std::vector<uint8_t>;

// What a damaged last block holds, and the bytes a decoder that takes it would give.
struct Kind {
  const char* name;
  void (*write)(BitWriter& w);
  std::string (*decoded)(const std::string& before);
};

// A dynamic block of 'A' (and, when `length`, a match of 3 at the first distance code), with
// code lengths for EOB and 'A' of one bit each (two bits and a length symbol of one bit when
// `length`), `litLenCount` and `distLengths` as given.
void DynamicBlock(BitWriter& w, unsigned litLenCount, const std::vector<uint8_t>& distLengths,
                  bool length, unsigned distanceCodeword = 0) {
  std::vector<uint8_t> litLen(litLenCount, 0);
  litLen['A'] = length ? 2 : 1;
  litLen[256] = length ? 2 : 1;
  if (length) litLen[257] = 1;
  DynamicHeader(w, true, litLen, distLengths);
  const std::vector<HuffmanCode> codes = CanonicalCodes(litLen);
  w.Code(codes['A'].bits, codes['A'].length);
  if (length) {
    w.Code(codes[257].bits, codes[257].length);
    w.Code(distanceCodeword, 1);
  }
  w.Code(codes[256].bits, codes[256].length);
}

std::string Plus(const std::string& before, const std::string& tail) { return before + tail; }
std::string Far(const std::string& before, size_t distance) {
  return before + before.substr(before.size() - distance, 3);
}

const Kind kKinds[] = {
    {"LengthSymbol286",
     [](BitWriter& w) {
       FixedHeader(w, true);
       FixedSymbol(w, 286);
       FixedDistance(w, 0);
       FixedSymbol(w, 256);
     },
     [](const std::string& b) { return Plus(b, std::string(258, b.back())); }},
    {"LengthSymbol287",
     [](BitWriter& w) {
       FixedHeader(w, true);
       FixedSymbol(w, 287);
       FixedDistance(w, 0);
       FixedSymbol(w, 256);
     },
     [](const std::string& b) { return Plus(b, std::string(258, b.back())); }},
    {"DistanceSymbol30",
     [](BitWriter& w) {
       FixedHeader(w, true);
       FixedSymbol(w, 257);
       FixedDistance(w, 30);
       w.Bits(0, 14);
       FixedSymbol(w, 256);
     },
     [](const std::string& b) { return Far(b, 32769); }},
    {"DistanceSymbol31",
     [](BitWriter& w) {
       FixedHeader(w, true);
       FixedSymbol(w, 257);
       FixedDistance(w, 31);
       w.Bits(0, 14);
       FixedSymbol(w, 256);
     },
     [](const std::string& b) { return Far(b, 49153); }},
    {"Hlit287",
     [](BitWriter& w) {
       DynamicBlock(w, 287, {1, 1}, false);
     },
     [](const std::string& b) { return Plus(b, "A"); }},
    {"Hlit288",
     [](BitWriter& w) {
       DynamicBlock(w, 288, {1, 1}, false);
     },
     [](const std::string& b) { return Plus(b, "A"); }},
    {"Hdist31",
     [](BitWriter& w) {
       std::vector<uint8_t> dist(31, 0);
       dist[0] = dist[1] = 1;
       DynamicBlock(w, 257, dist, false);
     },
     [](const std::string& b) { return Plus(b, "A"); }},
    {"Hdist32",
     [](BitWriter& w) {
       std::vector<uint8_t> dist(32, 0);
       dist[0] = dist[1] = 1;
       DynamicBlock(w, 257, dist, false);
     },
     [](const std::string& b) { return Plus(b, "A"); }},
    {"RepeatPastTheLastLength",
     [](BitWriter& w) {
       // 257 literal/length lengths and 2 distance lengths, the last one repeated 3 times.
       std::vector<CodeLengthSymbol> sequence;
       for (unsigned s = 0; s < 257; ++s) sequence.push_back({s == 'A' || s == 256 ? 1u : 0u});
       sequence.push_back({1});
       sequence.push_back({16, 0});
       DynamicHeaderRaw(w, true, 257, 2, AllCodeLengthSymbols(), sequence);
       w.Code(0, 1);  // 'A'
       w.Code(1, 1);  // end of block
     },
     [](const std::string& b) { return Plus(b, "A"); }},
    {"DistanceCodewordOneOfAOneBitCode", [](BitWriter& w) { DynamicBlock(w, 258, {1}, true, 1); },
     [](const std::string& b) { return Plus(b, "AAAA"); }},
    {"LiteralCodewordOneOfAOneBitCode",
     [](BitWriter& w) {
       std::vector<uint8_t> litLen(257, 0);
       litLen[256] = 1;
       DynamicHeader(w, true, litLen, {1});
       w.Code(1, 1);  // the half of the code that no symbol has
     },
     [](const std::string& b) { return b; }},
    {"DistanceOfAnEmptyCode", [](BitWriter& w) { DynamicBlock(w, 258, {0}, true, 0); },
     [](const std::string& b) { return Plus(b, "AAAA"); }},
};

// At least `size` bytes of i % 256 in a fixed block that is not the last: 256 literals, then
// matches of 258 from 256 back.
std::string Before(BitWriter& w, size_t size) {
  FixedHeader(w, false);
  for (unsigned i = 0; i < 256; ++i) FixedSymbol(w, i);
  size_t length = 256;
  for (; length < size; length += 258) {
    FixedSymbol(w, 285);
    FixedDistance(w, 15);  // 193 + 63
    w.Bits(63, 6);
  }
  FixedSymbol(w, 256);
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i % 256);
  return bytes;
}

bool ZlibRefuses(const Bytes& stream) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
  Bytes out(1 << 16);
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  int code;
  do {
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    code = inflate(&z, Z_NO_FLUSH);
  } while (code == Z_OK);
  inflateEnd(&z);
  return code == Z_DATA_ERROR;
}

struct Case {
  const Kind* kind;
  size_t size;
  unsigned workers;
};

std::vector<Case> Cases() {
  // Small: decoded whole by any worker. 12 MiB: whole with one worker, streamed with four.
  // 36 MiB: streamed with one.
  std::vector<Case> cases;
  for (const Kind& kind : kKinds) {
    for (unsigned workers : {1u, 4u}) {
      cases.push_back({&kind, 70000, workers});
      cases.push_back({&kind, size_t{12} << 20, workers});
    }
    cases.push_back({&kind, size_t{36} << 20, 1});
  }
  return cases;
}

class WholeEntryRules : public testing::TestWithParam<Case> {};

TEST_P(WholeEntryRules, RefuseWhatZlibRefusesWhicheverWayTheEntryIsDecoded) {
  const Case& c = GetParam();
  BitWriter w;
  const std::string before = Before(w, c.size);
  c.kind->write(w);
  const Bytes stream = w.Finish();
  ASSERT_TRUE(ZlibRefuses(stream));

  test_support::TestEntry entry;
  entry.name = "e.bin";
  entry.method = 8;
  entry.content = c.kind->decoded(before);  // as a decoder that took the damage would give it
  entry.data = std::string(stream.begin(), stream.end());
  test_support::RecordingFileSystem recorded;
  recorded.AddArchive(u"p.zip", test_support::BuildArchive({entry}).bytes);
  test_support::LockedFileSystem fs(recorded);
  std::string failure = "none";
  try {
    std::unique_ptr<zip::IArchive> archive = fs.OpenArchive(u"p.zip");
    zip::ExtractArchive(*archive, fs, u"out", {}, c.workers);
  } catch (const rtl::Exception& e) {
    failure = rtl::StringToUtf8(e.Message());
  }
  EXPECT_EQ(failure, "data error");
}

INSTANTIATE_TEST_SUITE_P(Kinds, WholeEntryRules, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.kind->name) + "_" +
                                  std::to_string(info.param.size) + "_" +
                                  std::to_string(info.param.workers) + "Workers";
                         });

}  // namespace
}  // namespace deflate64_test
