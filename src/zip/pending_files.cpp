#include "zip/pending_files.hpp"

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
    rtl::StringView segment = name.substr(start, end == rtl::StringView::npos ? rtl::StringView::npos : end - start);
    if (segment.empty() || segment == u"." || segment == u"..") {
      // a trailing "\" (a directory entry) is the one empty segment that is usual
      if (!(segment.empty() && end == rtl::StringView::npos && start > 0)) return true;
    }
    if (end == rtl::StringView::npos) return false;
    start = end + 1;
  }
}

}  // namespace

void PendingFiles::Add(rtl::StringView name) {
  rtl::String key = Key(name);
  // The files of a folder mostly come one after another: its folders are known already.
  const size_t last = key.rfind(u'\\');
  if (last != rtl::String::npos && rtl::StringView(key).substr(0, last) != lastFolder_) {
    for (size_t slash = key.find(u'\\'); slash != rtl::String::npos; slash = key.find(u'\\', slash + 1))
      folders_.insert(key.substr(0, slash));
    lastFolder_ = key.substr(0, last);
  }
  files_.insert(std::move(key));
}

bool PendingFiles::MustWait(rtl::StringView name) const {
  if (files_.empty()) return false;
  if (Unusual(name)) return true;
  rtl::String key = Key(name);
  while (!key.empty() && key.back() == u'\\') key.pop_back();
  // A pending file at the name or above it, or below it (a folder's times or a file that
  // cannot replace a folder).
  const rtl::StringView view(key);
  if (folders_.count(view)) return true;
  for (size_t slash = key.find(u'\\'); slash != rtl::String::npos; slash = key.find(u'\\', slash + 1))
    if (files_.count(view.substr(0, slash))) return true;
  return files_.count(view) != 0;
}

void PendingFiles::Clear() {
  files_.clear();
  folders_.clear();
  lastFolder_.clear();
}

}  // namespace zip
