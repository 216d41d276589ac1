// Where an entry lands: its name joined to the target directory, and the checks that keep
// every entry path and link target inside that directory.
#pragma once
#include "rtl/text.hpp"

namespace zip {

// The entry path of `name` below `target`: every "/" of the name becomes "\", then the join
// rule (the name alone when `target` is empty; else `target`, "\" unless it ends with "\", "/"
// or ":", and the name). With a non-empty target, a character below 32, '"', '<', '>' or '|'
// in either fails with "Invalid characters in path". An absolute name ("\...", "C:...") or one
// whose ".." segments climb above the target fails with our own "leaves the target" text.
rtl::String MakeEntryPath(rtl::StringView target, rtl::StringView name);

// Refuses a link whose target leaves the target directory. `entryName` is the link's name
// ("\" separators); a relative `linkTarget` is taken from the link's own directory. An
// absolute one must lie below an absolute `target`. ".." may never climb above the target,
// not even on the way.
void CheckLinkTarget(rtl::StringView target, rtl::StringView entryName, rtl::StringView linkTarget);

// The path that a link at `entryPath` leading to `linkTarget` names.
rtl::String ResolveLinkTarget(rtl::StringView entryPath, rtl::StringView linkTarget);

// "/" to "\".
rtl::String WithBackslashes(rtl::StringView path);

}  // namespace zip
