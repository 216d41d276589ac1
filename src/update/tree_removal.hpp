// Removing a folder the update made (its staging or rollback folder) with everything in it.
// Links inside are removed themselves, never followed; names are never read back as paths
// (the file system refuses to list a name it could not write back).
#pragma once
#include "update/idle.hpp"
#include "update/update_file_system.hpp"
#include "update/update_folders.hpp"

namespace update {

// Throws the first failure's text.
void RemoveTree(IUpdateFileSystem& fs, const rtl::String& dir, Idle& idle);

// The same, best effort: false when something stayed. Throws nothing of its own.
bool TryRemoveTree(IUpdateFileSystem& fs, const rtl::String& dir, Idle& idle);

// The update's folders, best effort: the rollback folder first, then the staging folder with its
// journal and its "finished" mark last, so that a removal cut short is still recognised (and
// finished) by the next run. Throws nothing of its own.
void RemoveUpdateFolders(IUpdateFileSystem& fs, const UpdateFolders& folders, Idle& idle);

}  // namespace update
