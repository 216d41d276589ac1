// A staged tree made durable: every directory's entries on disk, deepest first, so that no
// rename makes the application of files or folders that a power cut could still take away.
#pragma once
#include "update/update_file_system.hpp"

namespace update {

// Throws the file system's failure.
void FlushTree(IUpdateFileSystem& fs, const rtl::String& dir);

}  // namespace update
