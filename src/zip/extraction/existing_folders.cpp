#include "zip/extraction/existing_folders.hpp"

namespace zip {

bool ExistingFolders::Below(IFileSystem& fileSystem, const rtl::String& path, size_t nameOffset) {
  size_t at = 0;
  bool made =
      false;  // a folder above this one was made by the extraction: so is every one below it
  size_t start = nameOffset;
  for (;;) {
    const size_t end = path.find(u'\\', start);
    if (end == rtl::String::npos) return false;  // the rest is the entry's own name
    rtl::String key = path.substr(start, end - start);
    if (key.empty() || key == u"." || key == u"..") return true;
    for (char16_t& c : key)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    auto found = nodes_[at].children.find(key);
    if (found != nodes_[at].children.end()) {
      at = found->second;
    } else {
      const bool existed = !made && fileSystem.DirectoryExists(path.substr(0, end));
      const size_t next = nodes_.size();
      nodes_[at].children.emplace(std::move(key), next);
      nodes_.emplace_back();
      nodes_[next].existed = existed;
      at = next;
    }
    if (nodes_[at].existed) return true;
    made = true;
    start = end + 1;
  }
}

}  // namespace zip
