/*
 * Parses the expected digest from the last 72 characters of a URL, an 8-character marker and 64
 * hex digits, giving nothing on any mismatch.
 */
#include "app/package_digest.hpp"

namespace app {

namespace {
constexpr rtl::StringView kMarker = u"#sha256=";
constexpr size_t kDigits = 2 * std::tuple_size_v<Sha256Digest>;  // two a byte

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}
}  // namespace

std::optional<Sha256Digest> ExpectedSha256(rtl::StringView url) {
  // Without this check the unsigned subtraction below would wrap for a short URL.
  if (url.size() < kMarker.size() + kDigits) return std::nullopt;
  const rtl::StringView tail = url.substr(url.size() - kMarker.size() - kDigits);
  if (tail.substr(0, kMarker.size()) != kMarker) return std::nullopt;
  const rtl::StringView hex = tail.substr(kMarker.size());
  Sha256Digest digest{};
  for (size_t i = 0; i < digest.size(); ++i) {
    const int high = HexValue(hex[2 * i]), low = HexValue(hex[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // High digit first: "aF" gives 10 << 4 | 15 = 175.
    digest[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return digest;
}

}  // namespace app
