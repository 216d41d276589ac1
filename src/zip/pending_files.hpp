// The files handed to workers since the walk last waited for them, by name below the target.
// A later entry whose steps would touch one of them (a folder made or timed where one is or
// above one, the same file again) must wait until they are written, so that the folder ends
// as the walk in archive order would leave it and fails with the same text.
#pragma once
#include <functional>
#include <set>

#include "rtl/text.hpp"

namespace zip {

class PendingFiles {
 public:
  // The file entry `name` ("\" separators) went to a worker.
  void Add(rtl::StringView name);
  // True when the entry `name` (file, link or directory) must wait for the pending files.
  // Names are compared as Windows might: ASCII letters folded, every other non-ASCII character
  // taken as any such character; names the system could rewrite (".", "..", empty segments,
  // short "~" forms) always wait.
  bool MustWait(rtl::StringView name) const;
  void Clear();
  bool Empty() const { return files_.empty(); }

 private:
  // Looked up by views, so that a look-up of a path's folders makes no strings.
  std::set<rtl::String, std::less<>> files_;    // keys of the pending files
  std::set<rtl::String, std::less<>> folders_;  // keys of every folder above one
  rtl::String lastFolder_;                      // the folder of the file added last
};

}  // namespace zip
