/*
 * Judges paths by their text alone, without asking the file system. Names and link targets are
 * first brought to backslashes, since the splitting and the absolute test know no other separator.
 * Relative paths are then walked with a running depth, while an absolute link target is normalized
 * and compared with the target directory segment by segment.
 */
#include "zip/entry_path.hpp"

#include <vector>

#include "rtl/exception.hpp"
#include "zip/messages.hpp"

namespace zip {

namespace {

bool IsInvalidPathChar(char16_t c) { return c < 32 || c == u'"' || c == u'<' || c == u'>' || c == u'|'; }

bool HasInvalidChars(rtl::StringView s) {
  for (char16_t c : s)
    if (IsInvalidPathChar(c)) return true;
  return false;
}

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// "\x", "\\server\share", "\\?\C:\x" or a drive, "C:x" and "C:\x" alike.
bool IsAbsolute(rtl::StringView path) {
  if (!path.empty() && path[0] == u'\\') return true;
  return path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == u':';
}

// The segments are views into the caller's text, which must outlive them. There is always at least
// one, which callers rely on: "a\b\" gives "a", "b" and "", and an empty path gives one empty
// segment.
std::vector<rtl::StringView> SplitSegments(rtl::StringView path) {
  std::vector<rtl::StringView> segments;
  size_t start = 0;
  for (;;) {
    size_t end = path.find(u'\\', start);
    segments.push_back(path.substr(start, end == rtl::StringView::npos ? rtl::StringView::npos : end - start));
    if (end == rtl::StringView::npos) return segments;
    start = end + 1;
  }
}

// Walks relative segments from a depth; false as soon as ".." would climb above depth 0.
bool StaysInside(const std::vector<rtl::StringView>& segments, size_t& depth) {
  for (rtl::StringView s : segments) {
    if (s.empty() || s == u".") continue;
    if (s == u"..") {
      // For "a\..\..\b" the depth goes 1, 0, and the second ".." fails here.
      if (depth == 0) return false;
      --depth;
    } else {
      ++depth;
    }
  }
  return true;
}

// An absolute path with "." and empty segments dropped and ".." applied; false when ".."
// would remove the root.
bool Normalize(rtl::StringView path, std::vector<rtl::StringView>& out) {
  auto segments = SplitSegments(path);
  out.assign(1, segments[0]);  // the root: "" for "\...", "C:" for a drive
  for (size_t i = 1; i < segments.size(); ++i) {
    rtl::StringView s = segments[i];
    if (s.empty() || s == u".") continue;
    if (s == u"..") {
      // Only the root is left, so "C:\a\..\.." is refused.
      if (out.size() == 1) return false;
      out.pop_back();
    } else {
      out.push_back(s);
    }
  }
  return true;
}

// Whole segments are compared, so "C:\out2" is not inside "C:\out", while "C:\out" itself is.
bool AbsoluteInside(rtl::StringView target, rtl::StringView linkTarget) {
  rtl::String base = WithBackslashes(target);
  if (!IsAbsolute(base)) return false;
  std::vector<rtl::StringView> baseSegments, linkSegments;
  if (!Normalize(base, baseSegments) || !Normalize(linkTarget, linkSegments)) return false;
  // Also keeps the loop below within the link's segments.
  if (linkSegments.size() < baseSegments.size()) return false;
  for (size_t i = 0; i < baseSegments.size(); ++i)
    if (baseSegments[i] != linkSegments[i]) return false;
  return true;
}

}  // namespace

rtl::String WithBackslashes(rtl::StringView path) {
  rtl::String out(path);
  for (char16_t& c : out)
    if (c == u'/') c = u'\\';
  return out;
}

rtl::String MakeEntryPath(rtl::StringView target, rtl::StringView rawName) {
  rtl::String name = WithBackslashes(rawName);
  if (!target.empty() && (HasInvalidChars(target) || HasInvalidChars(name)))
    throw rtl::Exception(messages::kInvalidCharacters);
  size_t depth = 0;
  // Tested before the join, so that ".." in the name cannot use up segments of the target.
  if (IsAbsolute(name) || !StaysInside(SplitSegments(name), depth))
    throw rtl::Exception(messages::kPathLeavesTarget + name);

  if (target.empty()) return name;
  rtl::String path(target);
  char16_t last = target.back();
  if (last != u'\\' && last != u'/' && last != u':') path += u'\\';
  return path + name;
}

void CheckLinkTarget(rtl::StringView target, rtl::StringView entryName, rtl::StringView rawLinkTarget) {
  rtl::String linkTarget = WithBackslashes(rawLinkTarget);
  bool inside;
  if (IsAbsolute(linkTarget)) {
    inside = AbsoluteInside(target, linkTarget);
  } else {
    auto linkDirectory = SplitSegments(entryName);
    linkDirectory.pop_back();  // the link's own name
    size_t depth = 0;
    // The depth reached by the link's directory carries over to its target: for a link "a\b\l" it
    // starts at 2, so "..\..\c" stays inside and "..\..\..\c" does not.
    inside = StaysInside(linkDirectory, depth) && StaysInside(SplitSegments(linkTarget), depth);
  }
  if (!inside)
    throw rtl::Exception(messages::kLinkLeavesTarget + rtl::String(entryName) + u" -> " + linkTarget);
}

rtl::String ResolveLinkTarget(rtl::StringView entryPath, rtl::StringView rawLinkTarget) {
  rtl::String linkTarget = WithBackslashes(rawLinkTarget);
  if (IsAbsolute(linkTarget)) return linkTarget;
  size_t slash = entryPath.rfind(u'\\');
  if (slash == rtl::StringView::npos) return linkTarget;
  // The directory keeps its backslash and ".." is not resolved: "out\a\l" with "..\b" gives
  // "out\a\..\b".
  return rtl::String(entryPath.substr(0, slash + 1)) + linkTarget;
}

}  // namespace zip
