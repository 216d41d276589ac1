#include "zip/pipeline/pending_files.hpp"

namespace zip {

namespace {

// The name as a key: ASCII letters folded, every non-ASCII character the same one, so that
// names the system may take for the same one have the same key.
rtl::String Key(rtl::StringView name) {
  rtl::String key(name);
  for (char16_t& c : key) {
    if (c >= u'A' && c <= u'Z') {
      c = static_cast<char16_t>(c - u'A' + u'a');
    } else if (c >= 0x80) {
      c = 0x80;
    }
  }
  return key;
}

// A segment the system may read as another name: ".", "..", empty, or a short "~" form.
bool Unusual(rtl::StringView name) {
  if (name.find(u'~') != rtl::StringView::npos) return true;
  size_t start = 0;
  for (;;) {
    size_t end = name.find(u'\\', start);
    rtl::StringView segment =
        name.substr(start, end == rtl::StringView::npos ? rtl::StringView::npos : end - start);
    if (segment.empty() || segment == u"." || segment == u"..") {
      // a trailing "\" (a directory entry) is the one empty segment that is usual
      if (!(segment.empty() && end == rtl::StringView::npos && start > 0)) return true;
    }
    if (end == rtl::StringView::npos) return false;
    start = end + 1;
  }
}

// Calls `step` with each segment of `key` ("\\" separators, no empty segment but a last one),
// in order, while it returns true.
template <typename Step>
void ForEachSegment(rtl::StringView key, Step step) {
  size_t start = 0;
  for (;;) {
    const size_t end = key.find(u'\\', start);
    if (!step(key.substr(start, end == rtl::StringView::npos ? rtl::StringView::npos : end - start),
              end == rtl::StringView::npos))
      return;
    if (end == rtl::StringView::npos) return;
    start = end + 1;
  }
}

}  // namespace

void PendingFiles::Add(rtl::StringView name, bool alone) {
  // Another name may reach this file: every later name waits for it.
  if (alone || Unusual(name)) alone_ = true;
  const rtl::String key = Key(name);
  size_t at = 0;
  ForEachSegment(key, [this, &at](rtl::StringView segment, bool) {
    auto found = nodes_[at].children.find(segment);
    if (found != nodes_[at].children.end()) {
      at = found->second;
    } else {
      const size_t next = nodes_.size();
      nodes_[at].children.emplace(rtl::String(segment), next);
      nodes_.emplace_back();
      at = next;
    }
    return true;
  });
  nodes_[at].file = true;
}

bool PendingFiles::MustWait(rtl::StringView name) const {
  if (Empty()) return false;
  if (alone_ || Unusual(name)) return true;
  rtl::String key = Key(name);
  while (!key.empty() && key.back() == u'\\') key.pop_back();
  // A pending file above the name, at it, or below it (a folder's times or a file that cannot
  // replace a folder): the name's walk down the tree meets a file, or ends on a node.
  size_t at = 0;
  bool wait = false;
  ForEachSegment(key, [this, &at, &wait](rtl::StringView segment, bool last) {
    auto found = nodes_[at].children.find(segment);
    if (found == nodes_[at].children.end()) return false;
    at = found->second;
    wait = last || nodes_[at].file;
    return !wait;
  });
  return wait;
}

void PendingFiles::Clear() {
  nodes_.assign(1, Node());
  alone_ = false;
}

}  // namespace zip
