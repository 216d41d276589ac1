// The links of a package, made after every other entry: until then nothing can be written
// through one of them, and an entry that comes later at a link's path replaces it as any later
// entry replaces an earlier one.
#pragma once
#include <map>
#include <vector>

#include "rtl/text.hpp"
#include "zip/file_system.hpp"

namespace zip {

class DeferredLinks {
 public:
  // A link entry named `entryName` ("\" separators) that goes to `entryPath`.
  void Defer(rtl::StringView entryName, const rtl::String& entryPath,
             const rtl::String& linkTarget);
  // A later entry that is not a link lands at `entryName`: a link deferred there is not made.
  void Supersede(rtl::StringView entryName);
  // Makes the links that still stand, in the order of their entries.
  void CreateAll(IFileSystem& fileSystem);

 private:
  struct Pending {
    std::vector<rtl::String> key;  // the name's segments from the target, ASCII letters folded
    rtl::String path;
    rtl::String target;
    bool superseded = false;
  };
  void SupersedeKey(const std::vector<rtl::String>& key);
  std::vector<Pending> pending_;
  std::map<std::vector<rtl::String>, size_t> standing_;  // key -> the link that stands there
};

}  // namespace zip
