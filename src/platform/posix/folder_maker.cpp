#include "platform/posix/folder_maker.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "platform/messages.hpp"
#include "platform/posix/path_error.hpp"

namespace posix {

namespace {

namespace messages = platform::messages;

// The names of a folder path, empty ones ("//", a final "/") left out as the system does. False
// for a path with "." or "..", whose names do not say which folder they reach.
bool SplitFolder(const std::string& native, std::vector<FolderName>& names) {
  size_t pos = 0;
  while (pos < native.size()) {
    size_t end = native.find('/', pos);
    if (end == std::string::npos) end = native.size();
    if (end > pos) {
      std::string_view name(native.data() + pos, end - pos);
      if (name == "." || name == "..") return false;
      names.push_back(FolderName{pos, end});
    }
    pos = end + 1;
  }
  return true;
}

// How many leading names two folder paths share; none when only one of them is absolute.
size_t SharedNames(const std::string& a, const std::vector<FolderName>& aNames,
                   const std::string& b, const std::vector<FolderName>& bNames) {
  if (a.empty() || b.empty() || (a[0] == '/') != (b[0] == '/')) return 0;
  size_t shared = 0;
  while (shared < aNames.size() && shared < bNames.size()) {
    const FolderName& x = aNames[shared];
    const FolderName& y = bNames[shared];
    if (a.compare(x.start, x.end - x.start, b, y.start, y.end - y.start) != 0) break;
    ++shared;
  }
  return shared;
}

// A folder is opened only to make names in it: like the path walk, that needs no leave to read it.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
// The deepest folders of the one made last that stay open: enough for the parents of its
// siblings and cousins, few enough to leave the process its descriptors.
constexpr size_t kKeptFolders = 8;

// "/" open for an absolute path; none (the working directory) for a relative one.
UniqueFd OpenRoot(const std::string& native) {
  UniqueFd root;
  if (!native.empty() && native[0] == '/') {
    root.Reset(::open("/", kFolderFlags));
    if (!root) throw PathError(messages::kCannotCreateDirectory, u"/", errno);
  }
  return root;
}

// Makes the names of `native` from `pos` on, the first in the folder `at`. One name at a time
// from an open handle of its parent, so that no call walks the whole path again: time and
// memory stay proportional to the path's length. Each folder is appended to `opened`, open,
// of which only the last kKeptFolders are kept.
void MakeFolders(const std::string& native, size_t pos, int at, std::vector<UniqueFd>& opened) {
  while (pos < native.size()) {
    size_t end = native.find('/', pos);
    if (end == std::string::npos) end = native.size();
    if (end > pos) {
      std::string name = native.substr(pos, end - pos);
      auto fail = [&](int error) {
        return PathError(messages::kCannotCreateDirectory, rtl::Utf8ToString(native.substr(0, end)),
                         error);
      };
      if (::mkdirat(at, name.c_str(), 0777) != 0 && errno != EEXIST) throw fail(errno);
      UniqueFd child(::openat(at, name.c_str(), kFolderFlags));
      if (!child) throw fail(errno == ENOTDIR ? EEXIST : errno);  // a file is in the way
      at = child.Get();
      if (opened.size() == kKeptFolders) opened.erase(opened.begin());
      opened.push_back(std::move(child));
    }
    pos = end + 1;
  }
}

}  // namespace

void FolderMaker::Make(std::string native) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<FolderName> names;
  std::vector<UniqueFd> opened;
  if (!SplitFolder(native, names)) {
    known_.reset();
    UniqueFd root = OpenRoot(native);
    MakeFolders(native, 0, root ? root.Get() : AT_FDCWD, opened);
    return;
  }
  // The names shared with the folder known are there: only the others are made, from the
  // deepest shared folder still open (mostly the parent of a sibling), else from its path.
  size_t shared = known_ ? SharedNames(known_->path, known_->names, native, names) : 0;
  if (shared == names.size()) return;  // that folder or one of its parents
  int at = AT_FDCWD;
  if (shared > 0) {
    const size_t firstOpen = known_->names.size() - known_->opened.size();
    if (shared > firstOpen) {
      for (size_t i = firstOpen; i < shared; ++i)
        opened.push_back(std::move(known_->opened[i - firstOpen]));
    } else {
      UniqueFd start(::open(native.substr(0, names[shared - 1].end).c_str(), kFolderFlags));
      if (start) {
        opened.push_back(std::move(start));
      } else {
        shared = 0;  // gone after all
      }
    }
    if (shared > 0) at = opened.back().Get();
  }
  UniqueFd root;
  if (shared == 0) {
    root = OpenRoot(native);
    if (root) at = root.Get();
  }
  known_.reset();  // whatever fails below, the folders it found are not the ones known
  MakeFolders(native, names[shared].start, at, opened);
  known_ = KnownFolder{std::move(native), std::move(names), std::move(opened)};
}

void FolderMaker::Forget() {
  std::lock_guard<std::mutex> lock(mutex_);
  known_.reset();
}

}  // namespace posix
