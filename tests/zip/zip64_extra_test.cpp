// The Zip64 extended information field on its own: which values it replaces, in which order,
// and how long it must be for the saturated fields of its header, the disk number included.
#include <gtest/gtest.h>

#include <string>

#include "support/failure_text.hpp"
#include "zip/format/zip64_extra.hpp"

namespace ziptest {
namespace {

// Put in a given value, it means that the real number must come from the Zip64 record. The disk
// number has no value in a row, so its saturation is passed as a flag.
constexpr uint64_t kMarker = 0xFFFFFFFF;

// Writes the lowest byte first and drops what does not fit in `bytes`: Le(7, 4) gives 07 00 00 00.
// `bytes` must not exceed 8, or the shift would reach the width of the value.
std::string Le(uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

// One extra-field record.
std::string Record(uint16_t id, const std::string& data) {
  // The length is taken from the data, so a row that needs a false length writes its header by
  // hand with Le.
  return Le(id, 2) + Le(data.size(), 2) + data;
}
std::string Zip64(const std::string& data) { return Record(0x0001, data); }

// Three different values, each wider than 32 bits, so that one read from the wrong place or cut to
// its low half fails the comparison.
const uint64_t kU = 0x1122334455667788, kC = 0x0102030405060708, kO = 0x00A0B0C0D0E0F001;
const std::string kThree = Le(kU, 8) + Le(kC, 8) + Le(kO, 8);

struct Row {
  const char* why;
  zip::Zip64Values given;
  // Without hasOffset a marker in the offset is left alone and needs no bytes. diskSaturated only
  // adds four bytes to the length needed.
  bool hasOffset, diskSaturated;
  std::string extra;
  // Left empty in refused rows, where it is not compared.
  zip::Zip64Values expected;
  // Stays last, so that rows that succeed can leave it out.
  bool refused = false;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.why; }

// The length needed is 8 bytes for each saturated value plus 4 for a saturated disk number. The
// first row needs 3 * 8 + 4 = 28 and has them; the second has 24 and is refused.
const Row kRows[] = {
    {"every field, the disk number's four bytes after them",
     {kMarker, kMarker, kMarker},
     true,
     true,
     Zip64(kThree + Le(7, 4)),
     {kU, kC, kO}},
    {"every field but the disk number's bytes",
     {kMarker, kMarker, kMarker},
     true,
     true,
     Zip64(kThree),
     {},
     true},
    {"every field but the disk number, which is not saturated",
     {kMarker, kMarker, kMarker},
     true,
     false,
     Zip64(kThree),
     {kU, kC, kO}},
    {"the disk number alone", {1, 2, 3}, true, true, Zip64(Le(7, 4)), {1, 2, 3}},
    {"the disk number alone, its bytes missing", {1, 2, 3}, true, true, Zip64(""), {}, true},
    {"the disk number alone, its bytes cut short",
     {1, 2, 3},
     true,
     true,
     Zip64(Le(7, 3)),
     {},
     true},
    {"the uncompressed size alone", {kMarker, 2, 3}, true, false, Zip64(Le(kU, 8)), {kU, 2, 3}},
    {"the compressed size alone takes the first value",
     {1, kMarker, 3},
     true,
     false,
     Zip64(Le(kC, 8)),
     {1, kC, 3}},
    {"the offset alone takes the first value",
     {1, 2, kMarker},
     true,
     false,
     Zip64(Le(kO, 8)),
     {1, 2, kO}},
    {"sizes in their order",
     {kMarker, kMarker, 3},
     true,
     false,
     Zip64(Le(kU, 8) + Le(kC, 8)),
     {kU, kC, 3}},
    {"the uncompressed size and the offset",
     {kMarker, 2, kMarker},
     true,
     false,
     Zip64(Le(kU, 8) + Le(kO, 8)),
     {kU, 2, kO}},
    {"a local header has no offset: its marker stays",
     {kMarker, 2, kMarker},
     false,
     false,
     Zip64(Le(kU, 8)),
     {kU, 2, kMarker}},
    {"one byte short of a value", {kMarker, 2, 3}, true, false, Zip64(Le(kU, 7)), {}, true},
    {"one byte short of the second value",
     {kMarker, kMarker, 3},
     true,
     false,
     Zip64(Le(kU, 8) + Le(kC, 7)),
     {},
     true},
    {"no Zip64 field: the markers stand",
     {kMarker, kMarker, kMarker},
     true,
     true,
     Record(0x5455, "abcde"),
     {kMarker, kMarker, kMarker}},
    {"after another record",
     {kMarker, 2, 3},
     true,
     false,
     Record(0x5455, "abcde") + Zip64(Le(kU, 8)),
     {kU, 2, 3}},
    {"nothing saturated: a short field is not read", {1, 2, 3}, true, false, Zip64("x"), {1, 2, 3}},
    {"more than needed: the rest is ignored",
     {kMarker, 2, 3},
     true,
     false,
     Zip64(Le(kU, 8) + "tail"),
     {kU, 2, 3}},
    {"a record longer than the field is cut to it",
     {kMarker, 2, 3},
     true,
     false,
     Le(1, 2) + Le(100, 2) + Le(kU, 8),
     {kU, 2, 3}},
};

class Zip64Extra : public testing::TestWithParam<Row> {};

TEST_P(Zip64Extra, ReplaceTheSaturatedValues) {
  const Row& row = GetParam();
  // A copy, because the call replaces the values in place and the row is const.
  zip::Zip64Values values = row.given;
  const std::string failure = test_support::Failure(
      [&] { zip::ApplyZip64Extra(row.extra, values, row.hasOffset, row.diskSaturated); });
  if (row.refused) {
    EXPECT_EQ(failure, "Error reading zip file") << row.why;
    return;
  }
  // Stops here on an unexpected error, since comparing the values would then only add noise.
  ASSERT_EQ(failure, "ok") << row.why;
  EXPECT_EQ(values.uncompressedSize, row.expected.uncompressedSize) << row.why;
  EXPECT_EQ(values.compressedSize, row.expected.compressedSize) << row.why;
  EXPECT_EQ(values.localHeaderOffset, row.expected.localHeaderOffset) << row.why;
}

// Tests are numbered by position in kRows, so a row inserted in the middle renumbers those after
// it.
INSTANTIATE_TEST_SUITE_P(Rows, Zip64Extra, testing::ValuesIn(kRows));

}  // namespace
}  // namespace ziptest
