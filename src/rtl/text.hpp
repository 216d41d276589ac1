// Text of the run-time library: UTF-16 strings, trimming, the blank test, and conversions
// between UTF-16, UTF-8 and the single-byte code page CP437.
#pragma once
#include <string>
#include <string_view>

namespace rtl {

// All user-visible text and every path is UTF-16; an empty string stands for a missing value.
using String = std::u16string;
using StringView = std::u16string_view;

// Removes every character with a code from 0 to 32 at both ends.
String Trim(StringView s);

// A value is blank when nothing is left after Trim.
bool IsBlank(StringView s);

// UTF-8 to UTF-16. Invalid sequences become U+FFFD, so the result is always well formed.
String Utf8ToString(std::string_view utf8);

// UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD.
std::string StringToUtf8(StringView s);

// CP437 (the OEM code page of US Windows) to UTF-16.
String Cp437ToString(std::string_view bytes);

// ASCII text as a String, for messages built from literals and numbers.
String AsciiToString(std::string_view ascii);

}  // namespace rtl
