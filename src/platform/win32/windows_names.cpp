#include "platform/win32/windows_names.hpp"

namespace win32 {

namespace {

char16_t Upper(char16_t c) {
  return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

bool EqualsIgnoringCase(rtl::StringView a, const char16_t* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (Upper(a[i]) != b[i]) return false;
  return i == a.size() && !b[i];
}

// The digits Windows accepts after COM and LPT: 0 to 9 and the superscripts 1, 2 and 3.
bool IsDeviceDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || c == u'\u00B9' || c == u'\u00B2' || c == u'\u00B3';
}

bool IsDeviceName(rtl::StringView base) {
  static const char16_t* const kDevices[] = {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"};
  for (const char16_t* device : kDevices)
    if (EqualsIgnoringCase(base, device)) return true;
  return base.size() == 4 &&
         (EqualsIgnoringCase(base.substr(0, 3), u"COM") ||
          EqualsIgnoringCase(base.substr(0, 3), u"LPT")) &&
         IsDeviceDigit(base[3]);
}

}  // namespace

bool IsUnholdableName(rtl::StringView segment) {
  if (segment.empty() || segment == u"." || segment == u"..") return false;
  if (segment.find(u':') != rtl::StringView::npos) return true;
  if (segment.back() == u'.' || segment.back() == u' ') return true;
  // The device is named by what comes before the first dot, spaces after it not counted:
  // "nul.txt", "NUL.tar.gz" and "nul .txt" all name NUL.
  rtl::StringView base = segment.substr(0, segment.find(u'.'));
  while (!base.empty() && base.back() == u' ') base.remove_suffix(1);
  return IsDeviceName(base);
}

size_t FindUnholdableName(const rtl::String& path, size_t root) {
  size_t start = root;
  while (start <= path.size()) {
    size_t end = path.find_first_of(u"\\/", start);
    if (end == rtl::String::npos) end = path.size();
    if (IsUnholdableName(rtl::StringView(path).substr(start, end - start))) return start;
    start = end + 1;
  }
  return rtl::String::npos;
}

}  // namespace win32
