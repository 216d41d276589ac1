// The package's optional SHA-256, given by the vendor as a fragment at the end of the URL
// ("...App.zip#sha256=<64 hex digits>"). A fragment is never sent to the server, so the URL
// goes to the download unchanged; the digest is compared with the downloaded file.
#pragma once
#include <array>
#include <cstdint>
#include <optional>

#include "rtl/text.hpp"

namespace app {

using Sha256Digest = std::array<uint8_t, 256 / 8>;

// The digest when `url` ends with "#sha256=" and 64 hexadecimal digits (either case).
std::optional<Sha256Digest> ExpectedSha256(rtl::StringView url);

}  // namespace app
