// Folders made on POSIX with every missing parent, one name at a time from an open handle of
// its parent, remembering the folder made last so that the next one, mostly a child, a sibling
// or an ancestor of it, costs calls only for the names it does not share.
#pragma once
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/unique_fd.hpp"

namespace posix {

// A name in a folder path: where it starts and ends in the path.
struct FolderName {
  size_t start, end;
};

// May be used from several threads at once.
class FolderMaker {
 public:
  // Makes the folder `native` (the system's form) and its missing parents. A name that exists
  // but is not a directory fails with "Cannot create directory ..." naming the folder up to it.
  // Time and memory grow with the path's length, not its square.
  void Make(std::string native);
  // Forgets the folder made last: called after every operation that removes, renames or
  // replaces a name, which could take it away.
  void Forget();

 private:
  // The folder made or found last, with its deepest folders open.
  struct KnownFolder {
    std::string path;  // the system's form
    std::vector<FolderName> names;
    std::vector<UniqueFd> opened;  // the folders of the last opened.size() names
  };
  std::mutex mutex_;  // files are created on other threads while folders are made
  std::optional<KnownFolder> known_;
};

}  // namespace posix
