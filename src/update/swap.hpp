// The swap: the staged entries moved into the target directory, what stood in their way moved
// into the rollback folder, and the same steps undone in reverse order.
//
// A staged directory whose path is free moves as a whole (one rename, its times and attributes
// with it); one whose path holds a directory is merged into it entry by entry, and that
// directory keeps its own times and attributes. A staged file or link replaces a file, a link
// or an empty directory; a directory that is not empty in its way fails the update, and so
// does a link or junction where the package has a directory (its entries would land wherever
// it leads).
//
// An undo moves a thing back only when what stands at the path is what the step moved (its
// identity, read when the plan was made), and only through real directories below the target.
#pragma once
#include <optional>
#include <vector>

#include "update/idle.hpp"
#include "update/journal.hpp"
#include "update/update_file_system.hpp"
#include "update/update_folders.hpp"

namespace update {

// The Keep and Place steps for the entries in `folders.content` and the directory `target`,
// as the disk stands now. Fails, naming the path, where a directory that is not empty or a
// link stands in the way, or where the package holds a name of the update's own.
// `idle` runs between the entries looked at.
std::vector<Step> PlanSwap(IUpdateFileSystem& fs, const UpdateFolders& folders,
                           const rtl::String& target, const rtl::String& base, Idle& idle);

// Where a step moves from and to.
struct StepPaths {
  rtl::String from, to;
};
StepPaths PathsOf(const Step& step, const UpdateFolders& folders, const rtl::String& target);

// Runs one step; its failure throws. True when it moved something (an Aside step may not).
bool RunStep(IUpdateFileSystem& fs, const Step& step, const UpdateFolders& folders,
             const rtl::String& target, Idle& idle);

// Undoes one step if it ran, judged by the disk; throws the reason when what it moved cannot
// be put back. Renames that wait for a held file wait far longer than the swap's own, since
// giving up leaves the folder mixed.
void UndoStep(IUpdateFileSystem& fs, const Step& step, const UpdateFolders& folders,
              const rtl::String& target, Idle& idle);

// Every step undone in reverse order, going on past a step that cannot be; the first reason,
// or nothing when all are undone. Throws nothing of its own.
std::optional<rtl::String> UndoSteps(IUpdateFileSystem& fs, const std::vector<Step>& steps,
                                     const UpdateFolders& folders, const rtl::String& target,
                                     Idle& idle);

}  // namespace update
