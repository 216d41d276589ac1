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

// How many entries one folder of the rollback folder holds. A new name in a folder is looked
// for among all its names where names are compared without case by reading the folder (Wine
// does so), so a flat folder of tens of thousands makes the swap's renames crawl.
constexpr unsigned kRollbackFolderSize = 1000;

// The name of the `n`-th entry the plan keeps (from 1): "<folder>\<n>", its folder numbered
// from 1 as well, kRollbackFolderSize entries to a folder.
rtl::String RollbackName(unsigned n);

// True for a name the plan gives in the rollback folder: a decimal number from 1 without a
// leading 0, after a folder named the same way and a "\", or alone (as earlier runs wrote it).
bool IsRollbackName(rtl::StringView name);

// The folder part of a rollback name ("" for a name alone).
rtl::StringView RollbackFolderOf(rtl::StringView name);

}  // namespace update
