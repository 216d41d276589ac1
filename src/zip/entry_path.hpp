// Where an entry lands: its name joined to the target directory, and the checks that keep
// every entry path and link target inside that directory.
#pragma once
#include <set>
#include <vector>

#include "rtl/text.hpp"

namespace zip {

// The links of the package, by their names below the target, all known before the first entry
// is written (the links themselves are made last). Windows and POSIX read ".." after a link
// differently, and a link can lead anywhere inside the target (to the target itself, say), so
// no path may pass through one: only a path's last segment may name a link.
class CreatedLinks {
 public:
  void Add(rtl::StringView entryName);
  // `segments` are a relative path's names from the target, "." and ".." already applied.
  bool Contains(const std::vector<rtl::String>& segments) const;

 private:
  std::set<std::vector<rtl::String>> links_;  // ASCII letters folded, as Windows compares names
  // Their depths: a deep path is compared only at the depths of links, so that checking it
  // costs time proportional to its length, not its square.
  std::set<size_t> depths_;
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
