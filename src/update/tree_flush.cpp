/*
 * Flushes each directory after its subdirectories, without entering links; the first failure ends
 * the walk.
 */
#include "update/tree_flush.hpp"

namespace update {

void FlushTree(IUpdateFileSystem& fs, const rtl::String& dir) {
  for (const rtl::String& name : fs.List(dir)) {
    const rtl::String path = dir + u'\\' + name;
    if (fs.KindOf(path) == PathKind::Directory) FlushTree(fs, path);
  }
  fs.FlushDirectory(dir);
}

}  // namespace update
