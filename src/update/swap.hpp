// The swap: the staged entries moved into the target directory, what stood in their way moved
// into the rollback folder, and the same steps undone in reverse order.
//
// A staged directory whose path is free moves as a whole (one rename, its times and attributes
// with it); one whose path holds a directory is merged into it entry by entry, and that
// directory keeps its own times and attributes. A staged file or link replaces a file, a link
// or an empty directory; a directory that is not empty in its way fails the update.
#pragma once
#include <functional>
#include <vector>

#include "update/journal.hpp"
#include "update/update_file_system.hpp"
#include "update/update_folders.hpp"

namespace update {

// The Keep and Place steps for the entries in `folders.content` and the directory `target`,
// as the disk stands now. Fails, naming the path, where a directory that is not empty stands
// in a file's way, or where the package holds a name of the update's own folders.
std::vector<Step> PlanSwap(IUpdateFileSystem& fs, const UpdateFolders& folders, const rtl::String& target,
                           const rtl::String& base);

// Runs the steps in order; the first failure throws. `movedAside` runs after an Aside step
// that moved the executable.
void RunSteps(IUpdateFileSystem& fs, const std::vector<Step>& steps, const std::function<void()>& movedAside);

// Undoes, in reverse order, whatever part of the steps has run, judging each by the disk.
// Goes on past a step it cannot undo; false when one could not be undone. Throws nothing of
// its own.
bool UndoSteps(IUpdateFileSystem& fs, const std::vector<Step>& steps);

}  // namespace update
