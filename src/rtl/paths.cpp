/*
 * Cuts paths at the last backslash or colon; the directory part and the file name share one cut,
 * so together they restore the path.
 */
#include "rtl/paths.hpp"

namespace rtl {

namespace {
// Index just past the last separator, or 0.
size_t FileNameStart(StringView path) {
  const size_t pos = path.find_last_of(u"\\:");
  return pos == StringView::npos ? 0 : pos + 1;
}
}  // namespace

String ExtractFileName(StringView path) { return String(path.substr(FileNameStart(path))); }

String ExtractFileExt(StringView path) {
  // For "a.b\c" the last hit is the backslash, so the dot in the directory name gives no
  // extension.
  const size_t dot = path.find_last_of(u"\\:.");
  if (dot == StringView::npos || path[dot] != u'.') return String();
  return String(path.substr(dot));
}

String ExtractFilePath(StringView path) { return String(path.substr(0, FileNameStart(path))); }

}  // namespace rtl
