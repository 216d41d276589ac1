// An update that is all or nothing: every entry of the package is decoded, checked and written
// into a staging folder inside the target directory while the application stays untouched; then
// a short swap moves the executable aside and each staged entry into place, with the swap's
// plan on disk first. Any failure undoes the swap in reverse order before it is reported, and a
// run that was ended half way is finished or undone by the next one (recovery.hpp).
//
// The order of one update (the caller holds the target's lock, target_lock.hpp):
//   1. the recovery of whatever an earlier run left (recovery.hpp); one it cannot finish or
//      undo stops this update before anything is written;
//   2. staging folder made and marked hidden, its journal header written;
//   3. every entry extracted into it (all the failures of the extraction happen here), each
//      file flushed to disk as it is closed, then every staged directory;
//   4. `beforeSwap` (the program waits for the application to exit);
//   5. the swap planned and its journal written to disk;
//   6. the executable moved aside, the staged entries moved into place;
//   7. the commit rule: the application's executable exists at its path;
//   8. the "finished" mark written and flushed, then `movedAside` (when the executable was
//      moved), then the rollback and staging folders removed (an undone swap gets the same
//      mark before its folders go).
#pragma once
#include <functional>

#include "update/update_file_system.hpp"
#include "zip/progress.hpp"

namespace update {

struct ApplicationSwap {
  rtl::String application;  // the executable that must exist afterwards; empty: none
  rtl::String backup;       // its backup name, which it is moved to before the swap
  std::function<void()> beforeSwap;
  // After the swap's last rename and its commit, when the executable had been moved aside.
  std::function<void()> movedAside;
  // Runs the window's messages: called at least every 50 ms of the swap, an undo, a rename
  // that waits for a held file, and a removal.
  std::function<void()> idle;
  // Told when the swap begins, with a function that runs what is left of it at once, without
  // `idle` (the rest of the swap and its commit, or its undo), and with an empty function when
  // the swap is over. For the end of a Windows session, which does not wait for the loop.
  std::function<void(const std::function<void()>& finishNow)> swapping;
};

// Extracts `archive` below `target` (empty: the current directory) through a staging folder
// named after `base` (the package's name without its extension). Returns when every entry is in
// place; otherwise throws rtl::Exception with the failure's text, after the folder has been put
// back as it was (the staging folder aside, if it could not be removed).
// The staging's progress goes to `progress.OnProgress`, when there is one.
void ExtractStaged(zip::IArchive& archive, IUpdateFileSystem& fs, const rtl::String& target,
                   const rtl::String& base, const ApplicationSwap& application = {},
                   const zip::ProgressReporting& progress = {});

}  // namespace update
