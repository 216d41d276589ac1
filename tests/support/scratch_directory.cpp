#include "scratch_directory.hpp"

#include <random>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>

#include "platform/win32/unique_handle.hpp"
#include "rtl/wide.hpp"
#endif

namespace test_support {
namespace fs = std::filesystem;
namespace {

#ifdef _WIN32
constexpr char16_t kSeparator[] = u"\\";

fs::path Root() { return fs::temp_directory_path(); }
PathText TextOf(const fs::path& path) { return path.u16string(); }

// Depth-bounded; the attributes are cleared first so that read-only, hidden and system files
// go too. Links are removed, never followed (std::filesystem on Win32 would follow them).
void RemoveTree(const rtl::String& dir, int depth) {
  if (depth < 32) {
    WIN32_FIND_DATAW found;
    win32::FindHandle find(::FindFirstFileW(rtl::W(dir + u"\\*"), &found));
    if (find) {
      do {
        const rtl::String name = rtl::FromW(found.cFileName);
        if (name == u"." || name == u"..") continue;
        const rtl::String path = dir + u"\\" + name;
        ::SetFileAttributesW(rtl::W(path), FILE_ATTRIBUTE_NORMAL);
        const DWORD a = found.dwFileAttributes;
        if ((a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT))
          RemoveTree(path, depth + 1);
        else if (a & FILE_ATTRIBUTE_DIRECTORY)
          ::RemoveDirectoryW(rtl::W(path));
        else
          ::DeleteFileW(rtl::W(path));
      } while (::FindNextFileW(find.get(), &found));
    }
  }
  ::SetFileAttributesW(rtl::W(dir), FILE_ATTRIBUTE_NORMAL);
  ::RemoveDirectoryW(rtl::W(dir));
}

// In the extended form, so that paths longer than 260 characters go too.
void Remove(const ScratchDirectory& scratch) {
  const rtl::String& dir = scratch.Text();
  RemoveTree(dir.size() > 2 && dir[1] == u':' ? u"\\\\?\\" + dir : dir, 0);
}
#else
constexpr char kSeparator[] = "/";

fs::path Root() { return KELBRIN_SCRATCH_ROOT; }
PathText TextOf(const fs::path& path) { return path.string(); }

void Remove(const ScratchDirectory& scratch) {
  std::error_code ignored;
  // Read-only files and folders must not keep the directory alive.
  for (auto it = fs::recursive_directory_iterator(scratch.Path(), ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored))
    if (!it->is_symlink())
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(scratch.Path(), ignored);
}
#endif

}  // namespace

ScratchDirectory::ScratchDirectory() : ScratchDirectory(Root()) {}

ScratchDirectory::ScratchDirectory(const fs::path& root) {
  fs::create_directories(root);
  std::random_device random;
  // Bounded: a name is taken only by another test of this moment or an earlier run's leftover.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = root / ("kelbrin-scratch-" + std::to_string(random()));
    std::error_code error;
    if (fs::create_directory(candidate, error)) {
      path_ = candidate;
      text_ = TextOf(candidate);
      return;
    }
  }
  throw std::runtime_error("cannot make a scratch directory under " + root.string());
}

ScratchDirectory::~ScratchDirectory() { Remove(*this); }

PathText ScratchDirectory::operator/(const PathText& name) const {
  return text_ + kSeparator + name;
}

}  // namespace test_support
