// Which paths a journal may name: the plan names entries below the target directory (the same
// below the staging's content folder) and numbered names in the rollback folder, nothing else.
// A journal that names any other path is not the updater's, whoever wrote it.
#pragma once
#include "rtl/text.hpp"

namespace update {

// True for a relative path of names joined by "\": no empty name, no "." or "..", no drive,
// root, stream (":"), "/", wildcard or character below 32, no name that Windows reads as a
// device (CON, NUL, COM1, ...) or rewrites (a trailing dot or space).
bool IsPlanPath(rtl::StringView path);

// True for a name the plan gives in the rollback folder: a decimal number from 1, no leading 0.
bool IsRollbackName(rtl::StringView name);

}  // namespace update
