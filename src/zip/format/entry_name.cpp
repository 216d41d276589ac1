/*
 * Picks which header's bytes give the name and how they are decoded; the choice runs from the
 * checked Unicode field to the flag to the OEM fallback.
 */
#include "zip/format/entry_name.hpp"

#include "zip/format/byte_order.hpp"
#include "zip/decode/crc32.hpp"
#include "zip/format/extra_field.hpp"

namespace zip {

namespace {

uint32_t Crc32Of(std::string_view bytes) { return Crc32(0, bytes.data(), bytes.size()); }

}  // namespace

rtl::String DecodeEntryName(const CentralEntry& central, const LocalHeader& local,
                            IFileSystem& fileSystem) {
  // Unicode Path: version (1 byte, not checked), CRC-32 of the header's name (4), UTF-8 name.
  if (auto field = FindExtraField(local.extra, kUnicodePathExtraId); field && field->size() >= 5) {
    uint32_t nameCrc = Le32(reinterpret_cast<const uint8_t*>(field->data() + 1));
    // A mismatch means the field describes some other name, so it is passed over without an error
    // and the central name is used.
    if (nameCrc == Crc32Of(local.name)) return rtl::Utf8ToString(field->substr(5));
  }
  if (central.Utf8Name()) return rtl::Utf8ToString(central.name);
  return fileSystem.DecodeOemName(central.name);
}

}  // namespace zip
