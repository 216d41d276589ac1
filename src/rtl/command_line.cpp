#include "rtl/command_line.hpp"

namespace rtl {

namespace {
bool IsSeparator(char16_t c) { return c >= 1 && c <= 32; }

// Reads the token that starts at or after `pos`; leaves `pos` after it.
// Returns false when the text ends before a token begins.
bool NextToken(StringView s, size_t& pos, String& token) {
  for (;;) {
    while (pos < s.size() && IsSeparator(s[pos])) ++pos;
    if (pos + 1 < s.size() && s[pos] == u'"' && s[pos + 1] == u'"')
      pos += 2;
    else
      break;
  }
  // A NUL ends the text as the operating system reports it.
  if (pos >= s.size() || s[pos] == 0) return false;
  token.clear();
  while (pos < s.size() && s[pos] > u' ') {
    if (s[pos] == u'"') {
      ++pos;
      while (pos < s.size() && s[pos] != 0 && s[pos] != u'"') token.push_back(s[pos++]);
      if (pos < s.size() && s[pos] == u'"') ++pos;
    } else {
      token.push_back(s[pos++]);
    }
  }
  return true;
}
}  // namespace

String ParamStr(StringView commandLine, int index) {
  size_t pos = 0;
  String token;
  for (int i = 0; i <= index; ++i)
    if (!NextToken(commandLine, pos, token)) return String();
  return token;
}

}  // namespace rtl
