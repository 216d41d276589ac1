// Path helpers of the run-time library, on paths in the Windows form.
// Only the backslash and the colon separate path parts; the slash is an ordinary character.
#pragma once
#include "rtl/text.hpp"

namespace rtl {

// The text after the last '\' or ':'; the whole path when it has neither.
String ExtractFileName(StringView path);

// From the last '.' to the end, dot included, when no '\' or ':' follows that dot; else empty.
String ExtractFileExt(StringView path);

// The text up to and including the last '\' or ':'; empty when there is none.
String ExtractFilePath(StringView path);

}  // namespace rtl
