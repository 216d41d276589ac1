// The extra field of a header: a run of records (ID, data size, data). Finds one record by ID.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace zip {

// The data of the first record with `id`. A data size that runs past the field is cut to
// what remains; a record header cut short ends the walk.
std::optional<std::string_view> FindExtraField(std::string_view extra, uint16_t id);

constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint16_t kUnicodePathExtraId = 0x7075;

}  // namespace zip
