/*
 * Walks the records by their declared sizes; the result is a view into the caller's bytes and
 * lives no longer than they do.
 */
#include "zip/format/extra_field.hpp"

#include <algorithm>

#include "zip/format/byte_order.hpp"

namespace zip {

std::optional<std::string_view> FindExtraField(std::string_view extra, uint16_t id) {
  size_t pos = 0;
  while (extra.size() - pos >= 4) {
    const auto* record = reinterpret_cast<const uint8_t*>(extra.data() + pos);
    uint16_t recordId = Le16(record);  // header ID
    size_t size = Le16(record + 2);    // data size
    pos += 4;
    // The cut also keeps pos within extra, so the loop's unsigned subtraction cannot wrap.
    size = std::min(size, extra.size() - pos);
    if (recordId == id) return extra.substr(pos, size);
    pos += size;
  }
  return std::nullopt;
}

}  // namespace zip
