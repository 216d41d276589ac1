// The program's command-line rules: how the text the system reports is cut into parameters.
#pragma once
#include "rtl/text.hpp"

namespace rtl {

// Token `index` of `commandLine` (0 is the program itself). Separators are the codes 1 to 32;
// empty quote pairs at the start of a token are skipped; a double quote opens a stretch that
// lasts to the next one or to the end; quoted and unquoted stretches join; no escape character.
// A token that does not exist is empty.
String ParamStr(StringView commandLine, int index);

}  // namespace rtl
