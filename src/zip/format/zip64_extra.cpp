/*
 * Works out which values are saturated, checks that the field can hold them all, and only then
 * overwrites any, so a throw leaves the values unchanged.
 */
#include "zip/format/zip64_extra.hpp"

#include "rtl/exception.hpp"
#include "zip/format/byte_order.hpp"
#include "zip/errors.hpp"
#include "zip/format/extra_field.hpp"
#include "zip/messages.hpp"

namespace zip {

void ApplyZip64Extra(std::string_view extra, Zip64Values& values, bool hasOffset,
                     bool diskSaturated) {
  bool wantsUncompressed = values.uncompressedSize == kZip64Marker32;
  bool wantsCompressed = values.compressedSize == kZip64Marker32;
  bool wantsOffset = hasOffset && values.localHeaderOffset == kZip64Marker32;
  if (!wantsUncompressed && !wantsCompressed && !wantsOffset && !diskSaturated) return;
  auto field = FindExtraField(extra, kZip64ExtraId);
  if (!field) return;

  // Each bool counts as 0 or 1: two saturated sizes and a saturated disk number need 8 * 2 + 4 =
  // 20 bytes.
  size_t needed = 8 * (wantsUncompressed + wantsCompressed + wantsOffset) + 4 * diskSaturated;
  if (field->size() < needed) throw DamagedData(messages::kReadingZip);
  const auto* p = reinterpret_cast<const uint8_t*>(field->data());
  // The pointer moves only past values that are present, so a compressed size saturated alone is
  // read from the field's start.
  if (wantsUncompressed) values.uncompressedSize = Le64(p), p += 8;
  if (wantsCompressed) values.compressedSize = Le64(p), p += 8;
  if (wantsOffset) values.localHeaderOffset = Le64(p);
}

}  // namespace zip
