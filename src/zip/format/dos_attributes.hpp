// The attribute byte of an entry: the low byte of its external file attributes, in MS-DOS and
// Windows form, given when the entry was made on MS-DOS or Windows (host 0). The bits are also
// Windows' own FILE_ATTRIBUTE_* values.
#pragma once
#include <cstdint>

namespace zip::dos_attributes {

constexpr uint8_t kReadOnly = 0x01;
constexpr uint8_t kHidden = 0x02;
constexpr uint8_t kSystem = 0x04;
constexpr uint8_t kVolumeLabel = 0x08;  // cleared before the byte is set on anything
constexpr uint8_t kDirectory = 0x10;
constexpr uint8_t kArchive = 0x20;
constexpr uint8_t kLink =
    0x40;  // read by the extraction as marking a symbolic link (without kDirectory)
constexpr uint8_t kNormal = 0x80;

}  // namespace zip::dos_attributes
