/*
 * Keeps a tree of directories, files and links as a flat map from path to node, and appends a line
 * to the writes list for each changing call before trying it, so refused calls are listed too.
 * Paths pass through Resolve first, which follows the links held in the map; the list and the
 * error for a refused file keep the path as it was given. Files write straight into their node
 * through MemoryFile, so content and size can be inspected without closing them.
 */
#include "recording_file_system.hpp"

#include <algorithm>
#include <cstring>

#include "rtl/exception.hpp"
#include "support/in_memory_archive.hpp"

namespace test_support {

namespace {

std::string U8(const rtl::String& s) { return rtl::StringToUtf8(s); }

// Holds a reference to a map element, which stays valid while other nodes are added but not once
// this node is erased. The size grows even when the content is not kept.
class MemoryFile : public zip::IOutputFile {
 public:
  MemoryFile(RecordingFileSystem::Node& node, bool keep) : node_(node), keep_(keep) {}
  void Write(const void* data, size_t count) override {
    if (keep_) node_.content.append(static_cast<const char*>(data), count);
    node_.size += count;
  }
  void Close() override {}

 private:
  RecordingFileSystem::Node& node_;
  bool keep_;
};

}  // namespace

void RecordingFileSystem::AddArchive(const rtl::String& path, std::string bytes) {
  auto shared = std::make_shared<const std::string>(std::move(bytes));
  // Each opening makes a new archive object with its own log and owning thread, while the bytes
  // are shared.
  archives_[path] = [shared] { return std::make_unique<InMemoryArchive>(shared); };
}

void RecordingFileSystem::AddArchive(const rtl::String& path,
                                     std::function<std::unique_ptr<zip::IArchive>()> open) {
  archives_[path] = std::move(open);
}

namespace {

// Empty segments are kept, so JoinPath over all the parts gives the same path back. An empty path
// yields one empty part.
std::vector<rtl::String> SplitPath(const rtl::String& path) {
  std::vector<rtl::String> parts;
  size_t start = 0;
  for (;;) {
    size_t end = path.find(u'\\', start);
    parts.push_back(path.substr(start, end == rtl::String::npos ? rtl::String::npos : end - start));
    if (end == rtl::String::npos) return parts;
    start = end + 1;
  }
}

rtl::String JoinPath(const std::vector<rtl::String>& parts, size_t count) {
  rtl::String out;
  for (size_t i = 0; i < count; ++i) {
    if (i) out += u'\\';
    out += parts[i];
  }
  return out;
}

}  // namespace

// Moves segments from rest to done until the path in done names a link, then puts the link's
// target in its place. With out\a linking to ..\b, out\a\f.txt becomes out\..\b\f.txt and then
// b\f.txt.
rtl::String RecordingFileSystem::Resolve(const rtl::String& path, bool followLast) const {
  std::vector<rtl::String> rest = SplitPath(path);
  std::vector<rtl::String> done;
  for (int hops = 0; !rest.empty();) {
    rtl::String name = rest.front();
    rest.erase(rest.begin());
    done.push_back(name);
    const Node* node = Find(JoinPath(done, done.size()));
    // The hop is counted last, so only links about to be followed add to it. After 40, a link is
    // kept as an ordinary name, which ends a cycle of links.
    if (!node || node->kind != Kind::Link || (rest.empty() && !followLast) || ++hops > 40) continue;
    done.pop_back();
    std::vector<rtl::String> target = SplitPath(node->linkTarget);
    rest.insert(rest.begin(), target.begin(), target.end());
    // Lexically, as Windows splices a link's target into the path.
    std::vector<rtl::String> spliced = done;
    spliced.insert(spliced.end(), rest.begin(), rest.end());
    std::vector<rtl::String> normal;
    for (const rtl::String& s : spliced) {
      if (s.empty() || s == u".") continue;
      if (s == u".." && !normal.empty() && normal.back() != u"..") {
        normal.pop_back();
      } else {
        normal.push_back(s);
      }
    }
    // The walk starts again from the first segment, because a .. may have removed segments already
    // done.
    done.clear();
    rest = normal;
  }
  return JoinPath(done, done.size());
}

const RecordingFileSystem::Node* RecordingFileSystem::Find(const rtl::String& path) const {
  auto it = nodes.find(path);
  return it == nodes.end() ? nullptr : &it->second;
}

std::unique_ptr<zip::IArchive> RecordingFileSystem::OpenArchive(const rtl::String& path) {
  auto it = archives_.find(path);
  if (it == archives_.end()) throw rtl::Exception(u"Cannot open file \"" + path + u"\". Not found");
  return it->second();
}

void RecordingFileSystem::ForceDirectories(const rtl::String& given) {
  writes.push_back("mkdir " + U8(given));
  const rtl::String dir = Resolve(given, true);
  // The search starts at 1 so that a leading backslash does not give an empty first prefix. For
  // out\sub the prefixes are out and out\sub.
  for (size_t end = dir.find(u'\\', 1);; end = dir.find(u'\\', end + 1)) {
    rtl::String prefix = dir.substr(0, end);
    auto it = nodes.find(prefix);
    if (it == nodes.end()) {
      nodes[prefix].kind = Kind::Directory;
    } else if (it->second.kind != Kind::Directory) {
      throw rtl::Exception(u"Cannot create directory \"" + prefix + u"\". File exists");
    }
    if (end == rtl::String::npos) return;
  }
}

bool RecordingFileSystem::DirectoryExists(const rtl::String& path) {
  const Node* node = Find(Resolve(path, true));
  return node && node->kind == Kind::Directory;
}

std::unique_ptr<zip::IOutputFile> RecordingFileSystem::CreateOutputFile(const rtl::String& given) {
  writes.push_back("create " + U8(given));
  const rtl::String path = Resolve(given, false);
  // Refusals are matched against the path as given. DirectoryExists follows a final link, so a
  // link that leads to a directory is refused as well.
  if (refuseCreate.count(given) || DirectoryExists(path))
    throw rtl::Exception(u"Cannot create file \"" + given + u"\". Refused");
  Node& node = nodes[path];
  // Clears whatever the path held, so an earlier file's content, time and attributes or a link's
  // target do not carry over.
  node = Node{};
  return std::make_unique<MemoryFile>(node, keepContent);
}

void RecordingFileSystem::SetFileTimes(const rtl::String& path, const zip::LocalDateTime& time) {
  writes.push_back("times " + U8(path));
  // A path without a node is passed over without an error, though the call is still listed.
  if (auto it = nodes.find(Resolve(path, false)); it != nodes.end()) it->second.time = time;
}

void RecordingFileSystem::SetAttributes(const rtl::String& path, uint8_t attributes) {
  writes.push_back("attributes " + U8(path));
  if (auto it = nodes.find(Resolve(path, false)); it != nodes.end())
    it->second.attributes = attributes;
}

void RecordingFileSystem::CreateLink(const rtl::String& link, const rtl::String& target,
                                     bool directory) {
  writes.push_back("link " + U8(link));
  // The last segment is not followed, so an existing link is replaced rather than written through.
  // The target is stored as given and read only when Resolve meets the link.
  Node& node = nodes[Resolve(link, false)];
  node = Node{};
  node.kind = Kind::Link;
  node.linkTarget = target;
  node.linkToDirectory = directory;
}

rtl::String RecordingFileSystem::DecodeOemName(std::string_view bytes) {
  return rtl::Cp437ToString(bytes);
}

}  // namespace test_support
