// The folders below the target that were there before the extraction. A file below one of them
// may be reached under another name too (the folder may be a link that leads beside another
// one, or hold hard links), which the entries' names cannot show: such a file is written with
// no other file beside it, so that the last entry in archive order wins whatever the workers.
// Folders the extraction makes itself hold nothing but its own entries. See docs/extraction.md.
#pragma once
#include <cstddef>
#include <functional>
#include <map>
#include <vector>

#include "rtl/text.hpp"
#include "zip/file_system.hpp"

namespace zip {

class ExistingFolders {
 public:
  // `nameOffset`: where the entry's name begins in its path (after the target and separator).
  // True when one of the folders of `path` below the target was there before the extraction
  // (every folder it asks about is made before the next call, by the entry's own steps), or
  // when its name has segments the system reads otherwise (".", "..", empty). Asks the file
  // system about each folder once at most, and only where no folder above it was made.
  bool Below(IFileSystem& fileSystem, const rtl::String& path, size_t nameOffset);

 private:
  struct Node {
    std::map<rtl::String, size_t, std::less<>> children;  // by folded name
    bool existed = false;
  };
  std::vector<Node> nodes_ = std::vector<Node>(1);  // nodes_[0]: the target, made by no entry
};

}  // namespace zip
