// An update that is all or nothing: every entry of the package is decoded, checked and written
// into a staging folder inside the target directory while the application stays untouched; then
// a short swap moves the executable aside and each staged entry into place, with the swap's
// plan on disk first. Any failure undoes the swap in reverse order before it is reported, and a
// run that was ended half way is finished or undone by the next one (recovery.hpp).
//
// The order of one update:
//   1. staging folder made and marked hidden, its journal header written;
//   2. every entry extracted into it (all the failures of the extraction happen here);
//   3. `beforeSwap` (the program waits for the application to exit);
//   4. the swap planned and its journal written to disk;
//   5. the executable moved aside (then `movedAside`), the staged entries moved into place;
//   6. the commit rule: the application's executable exists at its path;
//   7. the "finished" mark written, then the rollback and staging folders removed (an undone
//      swap gets the same mark before its folders go).
#pragma once
#include <functional>

#include "update/update_file_system.hpp"
#include "zip/progress.hpp"

namespace update {

struct ApplicationSwap {
  rtl::String application;  // the executable that must exist afterwards; empty: none
  rtl::String backup;       // its backup name, which it is moved to before the swap
  std::function<void()> beforeSwap;
  std::function<void()> movedAside;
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
