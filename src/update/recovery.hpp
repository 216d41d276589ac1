// What the next run of the updater does first: every update that an ended run left in the
// target directory is finished or undone, and its staging and rollback folders are removed.
//
// Only what is the updater's own is touched: a folder whose name has the exact form of this
// package's staging folder (the base in any case), holding a journal with the whole first line
// and a checksum over its whole content, whose every step names a path the plan makes (an entry
// below the content folder, the rollback folder or the target, relative, without "..", drive,
// root, stream or device name; an "aside" step only this run's executable and backup). Anything
// else with such a name is left as it is. An undo moves back only what the step moved.
#pragma once
#include "update/staged_update.hpp"
#include "update/update_file_system.hpp"

namespace update {

// What cannot be finished or undone stays, with its journal, for a later run, and this throws
// (after trying every folder) with a text naming the first such folder: no update may run over
// it. A journal of the updater's that is damaged, or names paths the plan never makes, counts
// as such: nothing of it is touched. `application` names the executable and backup that a
// journal's "aside" step may name; its `idle` runs between the steps.
void RecoverInterruptedUpdates(IUpdateFileSystem& fs, const rtl::String& target,
                               const rtl::String& base, const ApplicationSwap& application = {});

}  // namespace update
