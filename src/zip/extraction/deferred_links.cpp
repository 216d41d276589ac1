#include "zip/extraction/deferred_links.hpp"

#include "zip/extraction/entry_path.hpp"

namespace zip {

namespace {

// The name as Windows compares it: "." and empty segments dropped, ".." applied (the entry
// path check has already refused a climb above the target), ASCII letters folded.
std::vector<rtl::String> Key(rtl::StringView name) {
  std::vector<rtl::String> key;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find(u'\\', start);
    if (end == rtl::StringView::npos) end = name.size();
    rtl::StringView segment = name.substr(start, end - start);
    if (segment == u"..") {
      if (!key.empty()) key.pop_back();
    } else if (!segment.empty() && segment != u".") {
      rtl::String folded(segment);
      for (char16_t& c : folded)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
      key.push_back(std::move(folded));
    }
    start = end + 1;
  }
  return key;
}

}  // namespace

void DeferredLinks::SupersedeKey(const std::vector<rtl::String>& key) {
  auto it = standing_.find(key);
  if (it == standing_.end()) return;
  pending_[it->second].superseded = true;
  standing_.erase(it);
}

void DeferredLinks::Defer(rtl::StringView entryName, const rtl::String& entryPath,
                          const rtl::String& linkTarget) {
  std::vector<rtl::String> key = Key(entryName);
  SupersedeKey(key);
  standing_[key] = pending_.size();
  pending_.push_back({std::move(key), entryPath, linkTarget});
}

void DeferredLinks::Supersede(rtl::StringView entryName) {
  if (pending_.empty()) return;
  SupersedeKey(Key(entryName));
}

void DeferredLinks::CreateAll(IFileSystem& fileSystem) {
  for (const Pending& p : pending_) {
    if (p.superseded) continue;
    // Asked only now, when every directory of the package exists.
    bool directory = fileSystem.DirectoryExists(ResolveLinkTarget(p.path, p.target));
    fileSystem.CreateLink(p.path, p.target, directory);
  }
}

}  // namespace zip
