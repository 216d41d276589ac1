// The extraction walk: the central directory read whole, then each entry in its order through
// its steps (local header, method, name, path, directories, then directory, link or file with
// its times and attributes).
#pragma once
#include "rtl/text.hpp"
#include "zip/file_system.hpp"
#include "zip/progress.hpp"

namespace zip {

// Extracts the opened `archive` below `target` through `fileSystem`. Throws rtl::Exception with
// the text of the first failure in archive order; what was written before stays. Progress goes
// to `progress.OnProgress`, when there is one, always on the calling thread.
// Where the file system allows it (ConcurrentFiles), files are written by `workers` threads (0:
// one per processor, at most kMaxWorkers), largest first; after a failure the files of the
// entries after it that they wrote are deleted, and a failure to create or write a file counts
// only once its entry fails again alone. With one worker, or a file system that does not allow
// it, everything happens on the calling thread in archive order. See docs/extraction.md. Whatever
// the workers, an entry that lands on the file of an earlier one replaces it as in archive order:
// by name (ASCII letters folded), and for names that may lead to one file without saying so, a file
// below a folder that was in the target before the extraction (a link, or a folder of hard links,
// perhaps) is written with no other file beside it.
void ExtractArchive(IArchive& archive, IFileSystem& fileSystem, const rtl::String& target,
                    const ProgressReporting& progress = {}, unsigned workers = 0);

}  // namespace zip
