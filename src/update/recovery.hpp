// What the next run of the updater does first: every update that an ended run left in the
// target directory is undone (its journal is complete and its "finished" mark missing), and its
// staging and rollback folders are removed. Only folders with the staging
// name of this package's base and the journal's first line inside are touched; a folder of that
// name with no journal is removed only when it is empty.
#pragma once
#include "update/update_file_system.hpp"

namespace update {

// Throws nothing of its own; what cannot be undone stays, with its journal, for a later run.
void RecoverInterruptedUpdates(IUpdateFileSystem& fs, const rtl::String& target, const rtl::String& base);

}  // namespace update
