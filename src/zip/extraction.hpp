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
// one per processor, at most kMaxWorkers), largest first; entries after a failure may have been
// written too. With one worker, or a file system that does not allow it, everything happens on
// the calling thread in archive order.
void ExtractArchive(IArchive& archive, IFileSystem& fileSystem, const rtl::String& target,
                    const ProgressReporting& progress = {}, unsigned workers = 0);

}  // namespace zip
