// The files handed to workers since the walk last waited for them, by name below the target.
// A later entry whose steps would touch one of them (a folder made or timed where one is or
// above one, the same file again) must wait until they are written, so that the folder ends
// as the walk in archive order would leave it and fails with the same text (the pending-files
// barrier of docs/extraction.md).
#pragma once
#include <cstddef>
#include <functional>
#include <map>
#include <vector>

#include "rtl/text.hpp"

namespace zip {

class PendingFiles {
 public:
  // The file entry `name` ("\" separators) went to a worker. When the system could read it
  // as another name, or the caller says the file may have another name (`alone`), every later
  // entry waits for it.
  void Add(rtl::StringView name, bool alone = false);
  // True when the entry `name` (file, link or directory) must wait for the pending files.
  // Names are compared as Windows might: ASCII letters folded, every other non-ASCII character
  // taken as any such character; names the system could rewrite (".", "..", empty segments,
  // short "~" forms) always wait.
  bool MustWait(rtl::StringView name) const;
  void Clear();
  bool Empty() const { return nodes_.size() == 1; }

 private:
  // The pending names as a tree of their segments' keys, so that adding or looking up a name
  // costs time in proportion to its length, however deep it is. nodes_[0] is the target.
  struct Node {
    std::map<rtl::String, size_t, std::less<>> children;  // looked up by views
    bool file = false;                                    // a pending file ends here
  };
  std::vector<Node> nodes_ = std::vector<Node>(1);
  bool alone_ = false;  // a pending file's name may name another file too: everything waits
};

}  // namespace zip
