// The package digest a vendor may put at the end of the URL.
#include <gtest/gtest.h>

#include "app/package_digest.hpp"

namespace {

// 64 digits, so 32 bytes: 00 to ff in lower case (bytes 0 to 15), AA to FF in capitals (16 to 21),
// then 00 to 99 (22 to 31).
constexpr char16_t kHex[] = u"00112233445566778899aabbccddeeffAABBCCDDEEFF00112233445566778899";

struct DigestCase {
  const char* name;
  rtl::String url;
  bool found;
};

void PrintTo(const DigestCase& c, std::ostream* os) { *os << c.name; }

// Must stay above kCases: both are built at run time, in the order they are defined, and the
// table's URLs are made from this one.
const rtl::String kBase = u"http://127.0.0.1/App.zip";

// substr(1) leaves 63 digits; with the "g" added the length is 64 again, so only the bad character
// can cause that refusal.
const DigestCase kCases[] = {
    {"Lower and upper case digits", kBase + u"#sha256=" + kHex, true},
    {"No fragment", kBase, false},
    {"Other fragment", kBase + u"#md5=" + kHex, false},
    {"Marker in capitals", kBase + u"#SHA256=" + kHex, false},
    {"One digit short", kBase + u"#sha256=" + rtl::String(kHex).substr(1), false},
    {"One digit too many", kBase + u"#sha256=0" + kHex, false},
    {"Not hexadecimal", kBase + u"#sha256=" + rtl::String(kHex).substr(1) + u"g", false},
    {"Digest not at the end", kBase + u"#sha256=" + kHex + u"&x", false},
    {"Only the fragment", rtl::String(u"#sha256=") + kHex, true},
};

class PackageDigest : public ::testing::TestWithParam<DigestCase> {};

TEST_P(PackageDigest, FoundOnlyAtTheEndWithSixtyFourDigits) {
  const DigestCase& c = GetParam();
  EXPECT_EQ(app::ExpectedSha256(c.url).has_value(), c.found);
}

INSTANTIATE_TEST_SUITE_P(Table, PackageDigest, ::testing::ValuesIn(kCases));

TEST(PackageDigest, DecodesTheDigits) {
  const auto digest = app::ExpectedSha256(rtl::String(u"u#sha256=") + kHex);
  ASSERT_TRUE(digest.has_value());
  EXPECT_EQ((*digest)[0], 0x00);
  EXPECT_EQ((*digest)[1], 0x11);
  // Byte 10 comes from lower case "aa" and byte 16 from capital "AA"; both must decode alike.
  EXPECT_EQ((*digest)[10], 0xAA);
  EXPECT_EQ((*digest)[16], 0xAA);
  EXPECT_EQ((*digest)[31], 0x99);
}

}  // namespace
