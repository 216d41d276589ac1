/*
 * Deletes directory trees depth first, with a throwing walk at the core and best-effort forms
 * around it that swallow what it throws. Removal of an update's folders stops at the first tree
 * that stays, so the journal outlives the files it may still be needed for.
 */
#include "update/tree_removal.hpp"

#include <exception>

namespace update {

void RemoveTree(IUpdateFileSystem& fs, const rtl::String& dir, Idle& idle) {
  for (const rtl::String& name : fs.List(dir)) {
    const rtl::String path = dir + u'\\' + name;
    if (fs.KindOf(path) == PathKind::Directory)
      RemoveTree(fs, path, idle);
    else
      fs.DeleteEntry(path);
    idle();
  }
  fs.RemoveEmptyDirectory(dir);
}

bool TryRemoveTree(IUpdateFileSystem& fs, const rtl::String& dir, Idle& idle) {
  try {
    const PathKind kind = fs.KindOf(dir);
    // A missing folder counts as removed; a file or link in its place is left alone and gives
    // false.
    if (kind != PathKind::Directory) return kind == PathKind::Missing;
    RemoveTree(fs, dir, idle);
    return true;
  } catch (...) {
    return false;
  }
}

void RemoveUpdateFolders(IUpdateFileSystem& fs, const UpdateFolders& folders, Idle& idle) {
  if (!TryRemoveTree(fs, folders.rollback, idle)) return;
  try {
    if (fs.KindOf(folders.staging) != PathKind::Directory) return;
    if (!TryRemoveTree(fs, folders.content, idle)) return;
    for (const rtl::String& file : {folders.journalNew, folders.journal, folders.finished})
      if (fs.KindOf(file) != PathKind::Missing) fs.DeleteEntry(file);
    fs.RemoveEmptyDirectory(folders.staging);
  } catch (...) {
  }
}

}  // namespace update
