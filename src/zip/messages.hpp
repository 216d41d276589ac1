// The message texts the extraction raises, exactly as the user sees them; errors.hpp gives
// each its kind.
#pragma once

namespace zip::messages {

inline constexpr char16_t kStreamRead[] = u"Stream read error";
inline constexpr char16_t kReadingZip[] = u"Error reading zip file";
inline constexpr char16_t kCentralSignature[] = u"Invalid Zip Central Header signature";
inline constexpr char16_t kLocalSignature[] = u"Invalid Zip Local Header signature";
inline constexpr char16_t kMethodNotRegistered[] =
    u"Support for decompression method not registered: ";
inline constexpr char16_t kWrongPassword[] = u"Wrong password or corrupted file";
inline constexpr char16_t kInvalidCharacters[] = u"Invalid characters in path";
// Damaged deflate or Deflate64 data, in zlib's own words whichever decoder finds it.
inline constexpr char16_t kDataError[] = u"data error";
// Our own wording for entries refused because they would land outside the target directory.
inline constexpr char16_t kPathLeavesTarget[] = u"Entry path leaves the target directory: ";
inline constexpr char16_t kLinkLeavesTarget[] = u"Link target leaves the target directory: ";

}  // namespace zip::messages
