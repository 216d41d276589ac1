/*
 * Judges by text alone, without looking at the disk, whether a path or a rollback name has a form
 * the plan may use, and makes the numbered rollback names. IsPlanPath cuts a path at each "\" and
 * puts every part through the name and device checks. What RollbackName makes from 1 up,
 * IsRollbackName accepts.
 */
#include "update/plan_path.hpp"

#include <string>

namespace update {

namespace {

char16_t Upper(char16_t c) {
  return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

bool IsDeviceName(rtl::StringView name) {
  // The device is the part before the first dot: "NUL.txt" is NUL too.
  const size_t dot = name.find(u'.');
  const rtl::StringView stem = name.substr(0, dot);
  rtl::String upper;
  // Case and spaces before the dot do not hide a device: "nul .txt" is compared as "NUL".
  for (char16_t c : stem) upper += Upper(c);
  while (!upper.empty() && upper.back() == u' ') upper.pop_back();
  if (upper == u"CON" || upper == u"PRN" || upper == u"AUX" || upper == u"NUL" ||
      upper == u"CONIN$" || upper == u"CONOUT$")
    return true;
  // Exactly one character may follow the prefix: "COM1" is a device, "COM10" is not.
  if (upper.size() == 4 && (upper.compare(0, 3, u"COM") == 0 || upper.compare(0, 3, u"LPT") == 0)) {
    const char16_t d = upper[3];
    // The superscript digits ¹ ² ³ name ports as well.
    return (d >= u'0' && d <= u'9') || d == u'\u00B9' || d == u'\u00B2' || d == u'\u00B3';
  }
  return false;
}

bool IsPlanName(rtl::StringView name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  for (char16_t c : name) {
    if (c < 32 || c == u'/' || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' ||
        c == u'>' || c == u'|')
      return false;
  }
  if (name.back() == u'.' || name.back() == u' ') return false;
  return !IsDeviceName(name);
}

}  // namespace

bool IsPlanPath(rtl::StringView path) {
  size_t at = 0;
  for (;;) {
    const size_t sep = path.find(u'\\', at);
    // A "\" at either end, or two in a row, gives an empty part, which is refused; so is an empty
    // path.
    if (!IsPlanName(
            path.substr(at, sep == rtl::StringView::npos ? rtl::StringView::npos : sep - at)))
      return false;
    if (sep == rtl::StringView::npos) return true;
    at = sep + 1;
  }
}

namespace {

bool IsNumberName(rtl::StringView name) {
  if (name.empty() || name.size() > 10 || name[0] == u'0') return false;
  for (char16_t c : name)
    if (c < u'0' || c > u'9') return false;
  return true;
}

}  // namespace

rtl::String RollbackName(unsigned n) {
  // Entry 1000 still goes to folder 1, entry 1001 to folder 2. `n` must not be 0, or the
  // subtraction wraps.
  const unsigned folder = (n - 1) / kRollbackFolderSize + 1;
  return rtl::AsciiToString(std::to_string(folder)) + u'\\' + rtl::AsciiToString(std::to_string(n));
}

bool IsRollbackName(rtl::StringView name) {
  const size_t sep = name.find(u'\\');
  if (sep == rtl::StringView::npos) return IsNumberName(name);
  // Only the first "\" splits: in "1\2\3" the second part is "2\3", which is no number.
  return IsNumberName(name.substr(0, sep)) && IsNumberName(name.substr(sep + 1));
}

rtl::StringView RollbackFolderOf(rtl::StringView name) {
  const size_t sep = name.find(u'\\');
  return sep == rtl::StringView::npos ? rtl::StringView() : name.substr(0, sep);
}

}  // namespace update
