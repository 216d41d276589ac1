/*
 * Joins entry names to the target directory and refuses names and link targets that would leave it
 * or pass through a link of the package. The checks walk a path segment by segment, keeping a
 * stack of places in the tree that CreatedLinks::Add builds. The stack's depth is the depth below
 * the target, so ".." on an empty stack is a climb above it. A walk sees only the links added so
 * far, so they have to be added before the first check.
 */
#include "zip/extraction/entry_path.hpp"

#include <algorithm>
#include <vector>

#include "rtl/exception.hpp"
#include "zip/errors.hpp"
#include "zip/messages.hpp"

namespace zip {

namespace {

bool IsInvalidPathChar(char16_t c) {
  return c < 32 || c == u'"' || c == u'<' || c == u'>' || c == u'|';
}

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

// Keeps empty segments, so there is at least one element even for an empty path; callers rely on
// that when they read segments[0] or drop the last one. The views point into `path`, which must
// outlive them.
std::vector<rtl::StringView> SplitSegments(rtl::StringView path) {
  std::vector<rtl::StringView> segments;
  size_t start = 0;
  for (;;) {
    size_t end = path.find(u'\\', start);
    segments.push_back(
        path.substr(start, end == rtl::StringView::npos ? rtl::StringView::npos : end - start));
    if (end == rtl::StringView::npos) return segments;
    start = end + 1;
  }
}

rtl::String Fold(rtl::StringView s) {
  rtl::String folded(s);
  for (char16_t& c : folded)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return folded;
}

// Walks relative segments on from `stack` (the places of the names from the target); false as
// soon as ".." would climb above the target or the walk would go on below a created link.
bool WalkInside(const std::vector<rtl::StringView>& segments,
                std::vector<CreatedLinks::Place>& stack, const CreatedLinks& links) {
  for (rtl::StringView s : segments) {
    if (s.empty() || s == u".") continue;
    // Tested before the step, so a link may end the path but not be followed by a name or "..".
    // With a link "a", the path "a" passes, while "a\b" and "a\.." fail.
    if (!stack.empty() && links.IsLink(stack.back())) return false;
    if (s == u"..") {
      if (stack.empty()) return false;
      stack.pop_back();
    } else {
      // A name that leads to no link still pushes kAside, so that a later ".." takes off exactly
      // one level: "x\..\a" ends at the place of "a".
      stack.push_back(links.Step(stack.empty() ? CreatedLinks::kTarget : stack.back(), s));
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
      if (out.size() == 1) return false;
      out.pop_back();
    } else {
      out.push_back(s);
    }
  }
  return true;
}

// An absolute link target is inside when it begins with the (absolute) target directory,
// written plainly, and the rest stays inside as a relative one would.
bool AbsoluteInside(rtl::StringView target, rtl::StringView linkTarget, const CreatedLinks& links) {
  rtl::String base = WithBackslashes(target);
  std::vector<rtl::StringView> baseSegments;
  if (!IsAbsolute(base) || !Normalize(base, baseSegments)) return false;
  auto segments = SplitSegments(linkTarget);
  std::vector<rtl::StringView> plain(1, segments[0]);
  // ".." is kept here, not applied. With the target "C:\t", the link target "C:\t\..\t\x" matches
  // the base but leaves "..\t\x" as the rest, which the walk refuses.
  for (size_t i = 1; i < segments.size(); ++i)
    if (!segments[i].empty() && segments[i] != u".") plain.push_back(segments[i]);
  // The size test must come first: std::equal reads as many elements of `plain` as the base has.
  if (plain.size() < baseSegments.size() ||
      !std::equal(baseSegments.begin(), baseSegments.end(), plain.begin()))
    return false;
  std::vector<rtl::StringView> rest(
      plain.begin() + static_cast<std::ptrdiff_t>(baseSegments.size()), plain.end());
  std::vector<CreatedLinks::Place> stack;
  return WalkInside(rest, stack, links);
}

}  // namespace

rtl::String WithBackslashes(rtl::StringView path) {
  rtl::String out(path);
  for (char16_t& c : out)
    if (c == u'/') c = u'\\';
  return out;
}

void CreatedLinks::Add(rtl::StringView entryName) {
  // The name's segments from the target, "." and ".." applied; none when it climbs above it.
  std::vector<rtl::String> names;
  for (rtl::StringView s : SplitSegments(entryName)) {
    if (s.empty() || s == u".") continue;
    if (s == u"..") {
      if (names.empty()) return;
      names.pop_back();
    } else {
      names.push_back(Fold(s));
    }
  }
  if (names.empty()) return;
  Place at = kTarget;
  for (rtl::String& name : names) {
    auto found = nodes_[at].children.find(name);
    if (found != nodes_[at].children.end()) {
      at = found->second;
      continue;
    }
    // Places are indexes, which stay valid when emplace_back moves the nodes. The size before the
    // growth is the index of the new node.
    const Place next = nodes_.size();
    nodes_[at].children.emplace(std::move(name), next);
    nodes_.emplace_back();
    at = next;
  }
  // Only the last node is marked: a link "a\b" leaves "a" open to walk through, unless another
  // link ends there.
  nodes_[at].link = true;
}

CreatedLinks::Place CreatedLinks::Step(Place at, rtl::StringView segment) const {
  // kAside is no index into nodes_, so it is tested first. Once aside, a walk stays aside until
  // ".." pops it.
  if (at == kAside || nodes_[at].children.empty()) return kAside;
  auto found = nodes_[at].children.find(Fold(segment));
  return found == nodes_[at].children.end() ? kAside : found->second;
}

rtl::String MakeEntryPath(rtl::StringView target, rtl::StringView entryName,
                          const CreatedLinks& links) {
  const rtl::String name = WithBackslashes(entryName);
  if (!target.empty() && (HasInvalidChars(target) || HasInvalidChars(name)))
    throw RefusedPath(messages::kInvalidCharacters);
  std::vector<CreatedLinks::Place> stack;
  // IsAbsolute has to be asked separately, because the walk skips empty segments and would take
  // "\x" for "x".
  if (IsAbsolute(name) || !WalkInside(SplitSegments(name), stack, links))
    throw RefusedPath(messages::kPathLeavesTarget + name);

  if (target.empty()) return name;
  rtl::String path(target);
  char16_t last = target.back();
  if (last != u'\\' && last != u'/' && last != u':') path += u'\\';
  // The name is joined as written; the walk applied ".." only to check it. "a\..\b" below "C:\t"
  // gives "C:\t\a\..\b".
  return path + name;
}

void CheckLinkTarget(rtl::StringView target, rtl::StringView entryName,
                     rtl::StringView rawLinkTarget, const CreatedLinks& links) {
  rtl::String linkTarget = WithBackslashes(rawLinkTarget);
  bool inside;
  if (IsAbsolute(linkTarget)) {
    inside = AbsoluteInside(target, linkTarget, links);
  } else {
    auto linkDirectory = SplitSegments(entryName);
    linkDirectory.pop_back();  // the link's own name
    std::vector<CreatedLinks::Place> stack;
    // Both walks share one stack, so the link target goes on from the link's directory. For a link
    // "a\b", the target "..\c" pops "a" and reaches "c", while "..\..\c" finds the stack empty and
    // fails.
    inside = WalkInside(linkDirectory, stack, links) &&
             WalkInside(SplitSegments(linkTarget), stack, links);
  }
  if (!inside)
    throw RefusedLink(messages::kLinkLeavesTarget + rtl::String(entryName) + u" -> " + linkTarget);
}

rtl::String ResolveLinkTarget(rtl::StringView entryPath, rtl::StringView rawLinkTarget) {
  rtl::String linkTarget = WithBackslashes(rawLinkTarget);
  if (IsAbsolute(linkTarget)) return linkTarget;
  size_t slash = entryPath.rfind(u'\\');
  if (slash == rtl::StringView::npos) return linkTarget;
  return rtl::String(entryPath.substr(0, slash + 1)) + linkTarget;
}

}  // namespace zip
