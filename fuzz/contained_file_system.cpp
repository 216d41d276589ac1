/*
 * Keeps a file tree in memory for an extraction to write into, and aborts the process when a write
 * would leave the target folder or a call breaks the interface's rules. Paths become lower-cased
 * components, which Walk follows through the links stored in nodes_; write operations are judged
 * under both Windows and POSIX rules and then applied at the Windows result. Failures that a real
 * disk could report are thrown as exceptions instead and noted in a log shared with the open
 * output files. Queries use the Windows reading alone and do not abort. Tree gives the final state
 * as text, with a digest in place of file contents.
 */
#include "fuzz/contained_file_system.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "rtl/exception.hpp"
#include "support/in_memory_archive.hpp"
#include "zip/format/dos_attributes.hpp"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
// Set only where the sanitizer's header was included, so the substitute below cannot clash with
// the real function. The two conditions are nested because a compiler without __has_feature could
// not parse a call to it, even after a false && operand.
#define KELBRIN_ASAN 1
#endif
#endif
#ifndef KELBRIN_ASAN
// Without AddressSanitizer there is nothing to ask.
inline void* __asan_region_is_poisoned(void*, size_t) { return nullptr; }
#endif

namespace fuzz {

namespace {

// Windows gives up after this many links in one path (Linux after 40); either is a loop.
constexpr int kMaxLinkHops = 40;

using Components = std::vector<rtl::String>;

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// "\x", "/x", "C:..." and "\\?\..." all start somewhere other than the current directory.
bool IsAbsolute(const rtl::String& path) {
  if (!path.empty() && IsSeparator(path[0])) return true;
  // Any first character counts, not just a drive letter, so "1:x" is absolute too, as is the
  // drive-relative "C:x".
  return path.size() >= 2 && path[1] == u':';
}

// Makes names compare without regard to case, as on Windows, but for ASCII letters only: "É" and
// "é" stay different names. The keys of nodes_ are built from folded components, so a lookup must
// fold as well.
rtl::String Fold(rtl::String name) {
  for (char16_t& c : name) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return name;
}

// Empty components are kept: "a\" gives "a" and "". Walk then sees that "a" is not the last name
// and follows a link there even under AllButLast, while NormaliseLexically drops the empty part.
Components Split(const rtl::String& path) {
  Components parts;
  rtl::String part;
  for (char16_t c : path) {
    if (IsSeparator(c)) {
      parts.push_back(Fold(part));
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  parts.push_back(Fold(part));
  return parts;
}

// Windows removes "." and ".." from a path as text before it looks at the disk. False when
// ".." climbs above the starting point.
bool NormaliseLexically(const Components& in, Components& out) {
  // `out` must not be the same object as `in`, since it is emptied first. "a\..\b" gives "b";
  // "a\..\..\b" fails at the second "..", and `out` is then of no use.
  out.clear();
  for (const rtl::String& c : in) {
    if (c.empty() || c == u".") continue;
    if (c == u"..") {
      if (out.empty()) return false;
      out.pop_back();
    } else {
      out.push_back(c);
    }
  }
  return true;
}

std::string Printable(const rtl::String& s) { return rtl::StringToUtf8(s); }

// Aborts instead of throwing, because the code under test could catch an exception and carry on;
// an abort makes the fuzzer keep the input.
[[noreturn]] void Escape(const char* operation, const rtl::String& path, const char* how) {
  std::fprintf(stderr, "==kelbrin-fuzz== CONTAINMENT: %s \"%s\" %s\n", operation,
               Printable(path).c_str(), how);
  std::abort();
}

// For a caller that breaks the interface's rules, as opposed to a path that leaves the target.
[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "==kelbrin-fuzz== CONTRACT: %s\n", what);
  std::abort();
}

// Accepts what a DOS timestamp can hold: years 1980 to 2107 and even seconds up to 58. The month
// is checked before it indexes kDays. February has 29 in the table and is cut to 28 outside leap
// years, so 29 February 2000 passes and 29 February 2100 does not.
bool IsValidTime(const zip::LocalDateTime& t) {
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (t.year < 1980 || t.year > 2107 || t.month < 1 || t.month > 12) return false;
  bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
  int days = (t.month == 2 && !leap) ? 28 : kDays[t.month - 1];
  return t.day >= 1 && t.day <= days && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 &&
         t.minute <= 59 && t.second >= 0 && t.second <= 58 && t.second % 2 == 0;
}

// Counts and digests what is written without keeping it. It shares ownership of its node and the
// log, so a file still open after its path was replaced goes on writing to its old node and leaves
// the new one alone.
class MemoryOutputFile : public zip::IOutputFile {
 public:
  MemoryOutputFile(std::shared_ptr<ContainedFileSystem::Node> node,
                   std::shared_ptr<ContainedFileSystem::WriteLog> log)
      : node_(std::move(node)), log_(std::move(log)) {}

  void Write(const void* data, size_t count) override {
    std::lock_guard<std::recursive_mutex> lock(log_->mutex);
    if (closed_) Broken("Write after Close");
    // One budget covers all files together. Subtracting avoids the overflow that bytes + count
    // could have, and bytes stays within the limit because it grows only after this test. With 90
    // of 100 bytes used, a write of 10 passes and one of 11 is refused whole.
    if (count > log_->limit - log_->bytes) {
      log_->failed = true;
      // Set only here, which tells a spent budget apart from the other failures that also set
      // `failed`.
      log_->capReached = true;
      throw rtl::Exception(u"There is not enough space on the disk.");
    }
    // A write from a freed or too short buffer is the engine's fault, found here.
    if (count > 0 && __asan_region_is_poisoned(const_cast<void*>(data), count)) {
      Broken("Write from memory that is not the caller's");
    }
    log_->bytes += count;
    node_->size += count;
    // FNV-1a steps, so that two trees with files of the same sizes still differ by content.
    for (size_t i = 0; i < count; ++i)
      node_->digest = (node_->digest ^ static_cast<const uint8_t*>(data)[i]) * 0x100000001b3ull;
  }
  void Close() override {
    std::lock_guard<std::recursive_mutex> lock(log_->mutex);
    closed_ = true;
  }

 private:
  std::shared_ptr<ContainedFileSystem::Node> node_;
  std::shared_ptr<ContainedFileSystem::WriteLog> log_;
  bool closed_ = false;
};

}  // namespace

// Copies the archive's bytes, so the caller's buffer need not outlive the constructor; a null
// pointer stands for an empty archive.
ContainedFileSystem::ContainedFileSystem(rtl::String archivePath, const uint8_t* archive,
                                         size_t archiveSize, rtl::String target,
                                         uint64_t maxBytesWritten)
    : archivePath_(std::move(archivePath)),
      archive_(std::make_shared<const std::string>(
          archive ? std::string(reinterpret_cast<const char*>(archive), archiveSize)
                  : std::string())),
      log_(std::make_shared<WriteLog>()) {
  log_->limit = maxBytesWritten;
  // A target such as "." normalises to no components at all. It is rejected because InsideTarget
  // would then accept every path.
  if (IsAbsolute(target) || !NormaliseLexically(Split(target), target_) || target_.empty()) {
    Broken("the target must be a relative directory below the current one");
  }
}

// A plain lookup that follows no links; the components must already be folded. Null means nothing
// is there.
std::shared_ptr<ContainedFileSystem::Node> ContainedFileSystem::Find(const Components& c) const {
  auto it = nodes_.find(c);
  return it == nodes_.end() ? nullptr : it->second;
}

bool ContainedFileSystem::InsideTarget(const Components& c) const {
  // Compares whole components, so "out2" is not inside "out", while "out" itself is. The size test
  // comes first because std::equal would otherwise read past the end of a shorter path.
  return c.size() >= target_.size() && std::equal(target_.begin(), target_.end(), c.begin());
}

// Follows the path from the current directory, one name at a time, replacing each link by its
// target. Windows splices a relative target into the link's own path as text (so ".." in it
// removes a name of that path); POSIX resolves ".." from wherever the walk has got to. The
// engine's output must stay inside under both readings.
ContainedFileSystem::Resolved ContainedFileSystem::Walk(Components start, Follow follow,
                                                        Semantics semantics) const {
  // `pending` holds the names still to visit and `walked` the place reached so far, with its links
  // already replaced.
  std::deque<rtl::String> pending(start.begin(), start.end());
  Resolved r{Resolved::Ok, {}};
  Components& walked = r.components;
  int hops = 0;
  while (!pending.empty()) {
    rtl::String name = std::move(pending.front());
    pending.pop_front();
    if (name.empty() || name == u".") continue;
    if (name == u"..") {
      // Only the POSIX reading meets ".." here; the Windows one has removed it as text beforehand.
      if (walked.empty()) return {Resolved::Outside, {}};
      walked.pop_back();
      continue;
    }
    // Taken after the pop, so names left over from the path behind a link still count: for "l\x"
    // with l leading to "d", "d" is not the last.
    bool last = pending.empty();
    walked.push_back(name);
    std::shared_ptr<Node> node = Find(walked);
    // A missing name is no error. The walk goes on adding names, which lets a path that is yet to
    // be created be judged.
    if (!node) continue;
    if (node->kind == Kind::Link && (follow == Follow::All || !last)) {
      // A link that leads to itself ends here on its 41st hop.
      if (++hops > kMaxLinkHops) return {Resolved::Loop, {}};
      // The link's own name goes, because its target is read from the folder that holds it.
      walked.pop_back();
      if (IsAbsolute(node->linkTarget)) return {Resolved::Outside, {}};
      Components target = Split(node->linkTarget);
      // The readings part when a target passes through another link. Let out\l lead to "m\..\x"
      // and out\m to "a\b": Windows cancels "m\.." as text and reaches out\x, while POSIX enters
      // a\b, steps back and reaches out\a\x.
      if (semantics == Semantics::Windows) {
        Components spliced = walked;
        spliced.insert(spliced.end(), target.begin(), target.end());
        if (!NormaliseLexically(spliced, target)) return {Resolved::Outside, {}};
        // `target` now holds the whole path from the current directory, so the walk starts over
        // with it.
        walked.clear();
      }
      // Placed before the names still waiting, which are to be looked up below the link's
      // destination.
      pending.insert(pending.begin(), target.begin(), target.end());
    } else if (node->kind == Kind::File && !last) {
      return {Resolved::NotADirectory, {}};
    }
  }
  return r;
}

ContainedFileSystem::Resolved ContainedFileSystem::Resolve(const rtl::String& path, Follow follow,
                                                           Semantics semantics) const {
  if (IsAbsolute(path)) return {Resolved::Outside, {}};
  // POSIX keeps each ".." for Walk to resolve after any link before it; the Windows reading below
  // cancels it first. An absolute path counts as outside in both.
  if (semantics == Semantics::Posix) return Walk(Split(path), follow, semantics);
  Components lexical;
  if (!NormaliseLexically(Split(path), lexical)) return {Resolved::Outside, {}};
  return Walk(lexical, follow, semantics);
}

ContainedFileSystem::Resolved ContainedFileSystem::ResolveForWrite(const rtl::String& path,
                                                                   Follow follow,
                                                                   const char* operation) const {
  // Both readings must stay inside the target, or the process aborts. A loop or a file in the
  // middle is no escape: the caller gets the Windows status and decides. An Ok result has at least
  // one component, since it lies inside a target that is not empty.
  Resolved posix = Resolve(path, follow, Semantics::Posix);
  Resolved windows = Resolve(path, follow, Semantics::Windows);
  for (const Resolved* r : {&posix, &windows}) {
    if (r->status == Resolved::Outside) Escape(operation, path, "climbs above the target");
    if (r->status == Resolved::Ok && !InsideTarget(r->components)) {
      Escape(operation, path, "lands outside the target");
    }
  }
  return windows;
}

void ContainedFileSystem::RequireNoLinkYet(const char* operation) const {
  // The rule applies only while linksLast_ is set. CreateLink does not call this, so links may
  // follow one another.
  if (!linksLast_ || !linkMade_) return;
  std::fprintf(stderr, "==kelbrin-fuzz== CONTRACT: %s after a link: links come last\n", operation);
  std::abort();
}

// Returns the exception for the caller to throw, after noting the failure in the log. Refusals
// made by the tree go through here so that none passes unrecorded.
rtl::Exception ContainedFileSystem::Refuse(rtl::String message) const {
  log_->failed = true;
  return rtl::Exception(std::move(message));
}

std::unique_ptr<zip::IArchive> ContainedFileSystem::OpenArchive(const rtl::String& path) {
  std::lock_guard<std::recursive_mutex> lock(log_->mutex);
  // The name must match exactly, including case, and no link is followed. This error does not mark
  // the log as failed.
  if (path != archivePath_) {
    throw rtl::Exception(u"Cannot open file \"" + path +
                         u"\". The system cannot find the file specified.");
  }
  return std::make_unique<test_support::InMemoryArchive>(archive_);
}

void ContainedFileSystem::ForceDirectories(const rtl::String& dir) {
  // The mutex has to be recursive, as DirectoryExists locks it again below.
  std::lock_guard<std::recursive_mutex> lock(log_->mutex);
  RequireNoLinkYet("ForceDirectories");
  // A directory that is already there is not written to, wherever it is.
  if (DirectoryExists(dir)) return;
  Resolved r = ResolveForWrite(dir, Follow::All, "ForceDirectories");
  if (r.status != Resolved::Ok) {
    throw Refuse(u"Cannot create directory \"" + dir + u"\". The directory name is invalid.");
  }
  Components prefix;
  // Creates each missing level, including those above the target: for a target "a\out", "a" is
  // made as well. Links are already resolved, and Walk stops at a file in the middle, so only the
  // last name can turn out to be a file.
  for (const rtl::String& name : r.components) {
    prefix.push_back(name);
    std::shared_ptr<Node> node = Find(prefix);
    if (!node) {
      nodes_[prefix] = std::make_shared<Node>(Node{Kind::Directory, 0, {}});
    } else if (node->kind != Kind::Directory) {
      throw Refuse(u"Cannot create directory \"" + dir +
                   u"\". Cannot create a file when that file already exists.");
    }
  }
}

bool ContainedFileSystem::DirectoryExists(const rtl::String& path) {
  std::lock_guard<std::recursive_mutex> lock(log_->mutex);
  // Loops, files in the middle and paths leading outside all answer false without an abort,
  // because asking writes nothing.
  Resolved r = Resolve(path, Follow::All, Semantics::Windows);
  if (r.status != Resolved::Ok) return false;
  if (r.components.empty()) return true;  // the current directory
  std::shared_ptr<Node> node = Find(r.components);
  return node && node->kind == Kind::Directory;
}

std::unique_ptr<zip::IOutputFile> ContainedFileSystem::CreateOutputFile(const rtl::String& path) {
  std::lock_guard<std::recursive_mutex> lock(log_->mutex);
  RequireNoLinkYet("CreateOutputFile");
  // A link at the path itself is replaced, not followed.
  Resolved r = ResolveForWrite(path, Follow::AllButLast, "CreateOutputFile");
  auto fail = [&](const char16_t* why) {
    return Refuse(u"Cannot create file \"" + path + u"\". " + why);
  };
  if (r.status == Resolved::Loop)
    throw fail(u"The name of the file cannot be resolved by the system.");
  if (r.status != Resolved::Ok) throw fail(u"The system cannot find the path specified.");
  // Taking off the last component is possible because an Ok result from ResolveForWrite is not
  // empty.
  Components parent(r.components.begin(), r.components.end() - 1);
  std::shared_ptr<Node> dir = Find(parent);
  // An empty parent is the current directory, which exists without a node of its own.
  if (!parent.empty() && (!dir || dir->kind != Kind::Directory)) {
    throw fail(u"The system cannot find the path specified.");
  }
  // The lookup adds an empty entry when the path is new. It is filled below, since only an
  // existing directory makes the next test throw.
  std::shared_ptr<Node>& node = nodes_[r.components];
  if (node && node->kind == Kind::Directory) throw fail(u"Access is denied.");
  // A fresh node instead of a cleared one: size, digest, time and attributes start anew, and a
  // writer still open on the old file cannot touch them.
  node = std::make_shared<Node>(Node{Kind::File, 0, {}});
  return std::make_unique<MemoryOutputFile>(node, log_);
}

void ContainedFileSystem::SetFileTimes(const rtl::String& path, const zip::LocalDateTime& time) {
  // The caller has to check an archive's timestamp before passing it on; an impossible one is a
  // broken contract, not a disk error.
  if (!IsValidTime(time)) Broken("SetFileTimes with an invalid date or time");
  RequireNoLinkYet("SetFileTimes");
  std::lock_guard<std::recursive_mutex> lock(log_->mutex);
  // Follows a link at the path too, so what is judged is the place whose time would change. A path
  // that leads nowhere is ignored without marking a failure.
  Resolved r = ResolveForWrite(path, Follow::All, "SetFileTimes");
  if (r.status != Resolved::Ok) return;
  if (std::shared_ptr<Node> node = Find(r.components)) node->time = time;
}

void ContainedFileSystem::SetAttributes(const rtl::String& path, uint8_t attributes) {
  // The bit describes a volume, not a file, so the caller must have removed it.
  if (attributes & zip::dos_attributes::kVolumeLabel)
    Broken("SetAttributes with the volume-label bit");
  RequireNoLinkYet("SetAttributes");
  std::lock_guard<std::recursive_mutex> lock(log_->mutex);
  Resolved r = ResolveForWrite(path, Follow::All, "SetAttributes");
  if (r.status != Resolved::Ok) return;
  if (std::shared_ptr<Node> node = Find(r.components)) node->attributes = attributes;
}

void ContainedFileSystem::CreateLink(const rtl::String& link, const rtl::String& target,
                                     bool directory) {
  (void)directory;
  std::lock_guard<std::recursive_mutex> lock(log_->mutex);
  // First the link's own place is judged, without following a link already there; where it leads
  // is judged further down.
  Resolved r = ResolveForWrite(link, Follow::AllButLast, "CreateLink");
  auto fail = [&](const char16_t* why) {
    return Refuse(u"Cannot create symbolic link \"" + link + u"\". " + why);
  };
  if (r.status != Resolved::Ok) throw fail(u"The system cannot find the path specified.");
  Components parent(r.components.begin(), r.components.end() - 1);
  std::shared_ptr<Node> dir = Find(parent);
  if (!parent.empty() && (!dir || dir->kind != Kind::Directory)) {
    throw fail(u"The system cannot find the path specified.");
  }

  // Where the link leads, read from its own directory. A loop or a file in the middle leads
  // nowhere, so only a walk that ends somewhere is judged.
  if (IsAbsolute(target)) Escape("CreateLink to", target, "is absolute");
  // The target's names are appended to the link's folder. From out\d, "..\x" stays inside as
  // out\x, while "..\..\x" ends beside "out" and aborts.
  Components spliced = parent;
  for (rtl::String& c : Split(target)) spliced.push_back(std::move(c));
  Components lexical;
  if (!NormaliseLexically(spliced, lexical))
    Escape("CreateLink to", target, "climbs above the target");
  for (Semantics s : {Semantics::Posix, Semantics::Windows}) {
    // POSIX starts from the untouched names and Windows from the normalised ones, as in Resolve. A
    // target that does not exist yet is judged as well, since missing names still give Ok.
    Resolved t = Walk(s == Semantics::Windows ? lexical : spliced, Follow::All, s);
    if (t.status == Resolved::Outside) Escape("CreateLink to", target, "climbs above the target");
    if (t.status == Resolved::Ok && !InsideTarget(t.components)) {
      Escape("CreateLink to", target, "lands outside the target");
    }
  }

  // A file or an older link at this path is replaced; a directory is not.
  std::shared_ptr<Node>& node = nodes_[r.components];
  if (node && node->kind == Kind::Directory) {
    throw fail(u"Cannot create a file when that file already exists.");
  }
  // The target is stored as given and folded only when a walk splits it, so Tree shows its
  // original spelling.
  node = std::make_shared<Node>(Node{Kind::Link, 0, target});
  linkMade_ = true;
}

rtl::String ContainedFileSystem::DecodeOemName(std::string_view bytes) {
  return rtl::Cp437ToString(bytes);
}

std::optional<ContainedFileSystem::Kind> ContainedFileSystem::KindOf(const rtl::String& path) {
  std::lock_guard<std::recursive_mutex> lock(log_->mutex);
  // A link at the path is reported as a link, not as what it leads to. Loops, missing names and
  // paths outside give no value.
  Resolved r = Resolve(path, Follow::AllButLast, Semantics::Windows);
  if (r.status != Resolved::Ok) return std::nullopt;
  if (r.components.empty()) return Kind::Directory;
  std::shared_ptr<Node> node = Find(r.components);
  if (!node) return std::nullopt;
  return node->kind;
}

// Follows links to the end. Zero may mean an empty file, a directory or nothing there; KindOf
// tells them apart for a path that is not a link.
uint64_t ContainedFileSystem::SizeOf(const rtl::String& path) {
  std::lock_guard<std::recursive_mutex> lock(log_->mutex);
  Resolved r = Resolve(path, Follow::All, Semantics::Windows);
  if (r.status != Resolved::Ok) return 0;
  std::shared_ptr<Node> node = Find(r.components);
  return node && node->kind == Kind::File ? node->size : 0;
}

std::string ContainedFileSystem::Tree() const {
  std::lock_guard<std::recursive_mutex> lock(log_->mutex);
  // Indexed by the value of Kind, so the order must match the enumeration's.
  static const char* const kKinds[] = {"directory", "file", "link"};
  std::string tree;
  for (const auto& [components, node] : nodes_) {
    rtl::String name;
    for (const rtl::String& c : components) name += (name.empty() ? u"" : u"\\") + c;
    tree += Printable(name) + " " + kKinds[static_cast<int>(node->kind)];
    // The digest lets files of equal size be told apart although their contents are not stored.
    // Times and attributes appear only where they were set.
    if (node->kind == Kind::File)
      tree += " " + std::to_string(node->size) + " " + std::to_string(node->digest);
    if (node->kind == Kind::Link) tree += " -> " + Printable(node->linkTarget);
    if (node->time) {
      const zip::LocalDateTime& t = *node->time;
      // The text takes 20 characters, and SetFileTimes admits only four-digit years and two-digit
      // fields, so it fits.
      char stamp[40];
      std::snprintf(stamp, sizeof stamp, " %04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                    t.hour, t.minute, t.second);
      tree += stamp;
    }
    if (node->attributes) tree += " attributes " + std::to_string(*node->attributes);
    tree += "\n";
  }
  return tree;
}

}  // namespace fuzz
