// The extraction walk: the central directory read whole, then each entry in its order through
// its steps (local header, method, name, path, directories, then directory, link or file with
// its times and attributes).
#pragma once
#include "rtl/text.hpp"
#include "zip/file_system.hpp"
#include "zip/progress.hpp"

namespace zip {

// Extracts the opened `archive` below `target` through `fileSystem`. Throws rtl::Exception with
// the text of the first failure; what was written before stays. Progress goes to
// `progress.OnProgress`, when there is one.
void ExtractArchive(IArchive& archive, IFileSystem& fileSystem, const rtl::String& target,
                    const ProgressReporting& progress = {});

}  // namespace zip
