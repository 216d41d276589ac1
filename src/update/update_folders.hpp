// The folders of one staged update, all inside the target directory (so every move is a rename
// on one volume): the staging folder "<base>.update.<16 hex digits>" holding the journal and the
// decoded entries, and the rollback folder "<base>.rollback.<same digits>" beside it holding
// what the swap moved out of the way. The digits are random, so no package can name them; the
// recovery of a later run recognises exactly these names and nothing else.
#pragma once
#include <optional>

#include "rtl/text.hpp"

namespace update {

struct UpdateFolders {
  rtl::String staging;     // <target>\<base>.update.<digits>
  rtl::String content;     // <staging>\content: the package's entries, as the engine wrote them
  rtl::String journal;     // <staging>\journal: the swap's plan, on disk before its first step
  rtl::String journalNew;  // <journal>.new: where WriteDurably writes the journal before it
                           // takes its name
  rtl::String finished;    // <staging>\finished: the swap was done or undone; both folders are
                           // left only to be removed
  rtl::String rollback;    // <target>\<base>.rollback.<digits>
};

// `path` and `name` joined as the engine joins a target and an entry name.
rtl::String JoinPath(const rtl::String& path, const rtl::String& name);

UpdateFolders MakeUpdateFolders(const rtl::String& target, const rtl::String& base,
                                const rtl::String& digits);

// 16 random lower-case hexadecimal digits.
rtl::String RandomDigits();

// The folders of the staging folder `name` found in `target`, when `name` has the form of one
// of `base` (the base in any case, as Windows compares names; the digits as the updater writes
// them); nothing otherwise. The paths keep the name as it was found.
std::optional<UpdateFolders> StagingFolders(const rtl::String& target, const rtl::String& name,
                                            const rtl::String& base);

// True when `name` is one the update keeps for itself in the target directory: the form of a
// staging or rollback folder of `base`, or the lock file (any case).
bool IsUpdateFolderName(const rtl::String& name, const rtl::String& base);

}  // namespace update
