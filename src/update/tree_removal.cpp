#include "update/tree_removal.hpp"

#include <exception>

namespace update {

void RemoveTree(IUpdateFileSystem& fs, const rtl::String& dir) {
  for (const rtl::String& name : fs.List(dir)) {
    const rtl::String path = dir + u'\\' + name;
    if (fs.KindOf(path) == PathKind::Directory)
      RemoveTree(fs, path);
    else
      fs.DeleteEntry(path);
  }
  fs.RemoveEmptyDirectory(dir);
}

bool TryRemoveTree(IUpdateFileSystem& fs, const rtl::String& dir) {
  try {
    if (fs.KindOf(dir) != PathKind::Directory) return fs.KindOf(dir) == PathKind::Missing;
    RemoveTree(fs, dir);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void RemoveUpdateFolders(IUpdateFileSystem& fs, const UpdateFolders& folders) {
  if (!TryRemoveTree(fs, folders.rollback)) return;
  try {
    if (fs.KindOf(folders.staging) != PathKind::Directory) return;
    if (!TryRemoveTree(fs, folders.content)) return;
    for (const rtl::String& file : {folders.journal, folders.finished})
      if (fs.KindOf(file) != PathKind::Missing) fs.DeleteEntry(file);
    fs.RemoveEmptyDirectory(folders.staging);
  } catch (const std::exception&) {
  }
}

}  // namespace update
