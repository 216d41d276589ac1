// Where an entry lands: its name joined to the target directory, and the checks that keep
// every entry path and link target inside that directory.
#pragma once
#include <cstddef>
#include <functional>
#include <map>
#include <vector>

#include "rtl/text.hpp"

namespace zip {

// The links of the package, by their names below the target, all known before the first entry
// is written (the links themselves are made last). Windows and POSIX read ".." after a link
// differently, and a link can lead anywhere inside the target (to the target itself, say), so
// no path may pass through one: only a path's last segment may name a link.
class CreatedLinks {
 public:
  // Where a walk from the target stands among the links' names: kTarget at the target, kAside
  // once the walk has left every link's name behind.
  using Place = size_t;
  static constexpr Place kTarget = 0;
  static constexpr Place kAside = ~Place{0};

  void Add(rtl::StringView entryName);
  // One segment on from `at` (ASCII letters folded, as Windows compares names).
  Place Step(Place at, rtl::StringView segment) const;
  // True when a link's name ends at `at`.
  bool IsLink(Place at) const { return at != kAside && nodes_[at].link; }

 private:
  // The links' names as a tree of their folded segments: a walk costs time in proportion to
  // the length of its path, however many links there are and however deep.
  struct Node {
    std::map<rtl::String, Place, std::less<>> children;
    bool link = false;
  };
  std::vector<Node> nodes_ = std::vector<Node>(1);
};

// The entry path of `name` below `target`: every "/" of the name becomes "\", then the join
// rule (the name alone when `target` is empty; else `target`, "\" unless it ends with "\", "/"
// or ":", and the name). With a non-empty target, a character below 32, '"', '<', '>' or '|'
// in either fails with "Invalid characters in path". An absolute name ("\...", "C:...") or one
// whose ".." segments climb above the target, or that passes through a link of `links`, fails
// with our own "leaves the target" text.
rtl::String MakeEntryPath(rtl::StringView target, rtl::StringView name, const CreatedLinks& links);

// Refuses a link whose target leaves the target directory. `entryName` is the link's name
// ("\" separators); a relative `linkTarget` is taken from the link's own directory. An
// absolute one must lie below an absolute `target`. ".." may never climb above the target,
// not even on the way, and a relative target may not pass through a link of `links`.
void CheckLinkTarget(rtl::StringView target, rtl::StringView entryName, rtl::StringView linkTarget,
                     const CreatedLinks& links);

// The path that a link at `entryPath` leading to `linkTarget` names.
rtl::String ResolveLinkTarget(rtl::StringView entryPath, rtl::StringView linkTarget);

// "/" to "\".
rtl::String WithBackslashes(rtl::StringView path);

}  // namespace zip
