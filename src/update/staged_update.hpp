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
//      moved);
//   9. the rollback folder (the old version, garbage since the mark) and the staging folder
//      removed when the caller lets the FinishedUpdate go, once the application runs again, or
//      by the next run when this one is ended before (an undone swap gets the same mark
//      before its folders go, at once).
#pragma once
#include <functional>

#include "update/update_file_system.hpp"
#include "update/update_folders.hpp"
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

// What a committed update leaves behind: its folders, to be removed. Removed when this is
// destroyed (best effort, the failure left for the next run), or earlier by Remove.
class FinishedUpdate {
 public:
  FinishedUpdate(IUpdateFileSystem& fs, const UpdateFolders& folders);
  FinishedUpdate(FinishedUpdate&& other) noexcept;
  FinishedUpdate& operator=(FinishedUpdate&&) = delete;
  ~FinishedUpdate();

  // `idle` runs between the entries removed. Throws nothing of its own; what `idle` throws goes
  // on once the removal is over, without it.
  void Remove(const std::function<void()>& idle = {});

 private:
  IUpdateFileSystem* fs_;
  UpdateFolders folders_;
};

// Extracts `archive` below `target` (empty: the current directory) through a staging folder
// named after `base` (the package's name without its extension). Returns once every entry is in
// place and the update committed, with its folders still to remove; otherwise throws
// rtl::Exception with the failure's text, after the folder has been put back as it was (the
// staging folder aside, if it could not be removed).
// The staging's progress goes to `progress.OnProgress`, when there is one. Whatever a handler
// of `application` or `progress` throws goes on unchanged, after the same putting back (the
// messages' failure once the step they ran in has ended; a failure after the commit leaves the
// new version in place).
FinishedUpdate ExtractStaged(zip::IArchive& archive, IUpdateFileSystem& fs,
                             const rtl::String& target, const rtl::String& base,
                             const ApplicationSwap& application = {},
                             const zip::ProgressReporting& progress = {});

}  // namespace update
