// The MS-DOS modification date and time of a local header, accepted only when it names a
// real moment.
#pragma once
#include <cstdint>
#include <optional>

#include "zip/file_system.hpp"

namespace zip {

// `value`: time in the low 16 bits (seconds / 2, minutes, hours), date in the high 16 bits
// (day, month, years since 1980). Empty when a field is out of range or the day does not
// exist in its month.
std::optional<LocalDateTime> DecodeDosDateTime(uint32_t value);

}  // namespace zip
