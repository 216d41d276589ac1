// What the next run of the updater does first: every update that an ended run left in the
// target directory is undone (its journal is complete and its "finished" mark missing), and its
// staging and rollback folders are removed. Only folders with the staging
// name of this package's base and the journal's first line inside are touched; a folder of that
// name with no journal is removed only when it is empty.
#pragma once
#include "update/staged_update.hpp"
#include "update/update_file_system.hpp"

namespace update {

// What cannot be finished or undone stays, with its journal, for a later run, and this throws
// (after trying every folder) with a text naming the first such folder: no update may run over
// it. `application` names the executable and backup that a journal's "aside" step may name.
void RecoverInterruptedUpdates(IUpdateFileSystem& fs, const rtl::String& target, const rtl::String& base,
                               const ApplicationSwap& application = {});

}  // namespace update
