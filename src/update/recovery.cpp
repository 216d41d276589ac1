#include "update/recovery.hpp"

#include <exception>

#include "update/journal.hpp"
#include "update/swap.hpp"
#include "rtl/text.hpp"
#include "update/tree_removal.hpp"
#include "update/update_folders.hpp"

namespace update {

namespace {

void RemoveIfEmpty(IUpdateFileSystem& fs, const rtl::String& dir) {
  if (fs.KindOf(dir) == PathKind::Directory && fs.List(dir).empty()) fs.RemoveEmptyDirectory(dir);
}

void Recover(IUpdateFileSystem& fs, const UpdateFolders& folders) {
  if (fs.KindOf(folders.finished) == PathKind::File) {
    // Done or undone: only the folders were left to remove.
    RemoveUpdateFolders(fs, folders);
    return;
  }
  const std::optional<std::string> text = fs.ReadSmallFile(folders.journal);
  if (!text) {
    // Ended between making the folder and writing the journal's first line.
    RemoveIfEmpty(fs, folders.staging);
    return;
  }
  const std::optional<ParsedJournal> journal = ReadJournal(*text);
  if (!journal) return;  // not the updater's
  if (journal->complete) {
    if (!UndoSteps(fs, journal->steps)) return;
    fs.WriteDurably(folders.finished, std::string());
    RemoveUpdateFolders(fs, folders);
    return;
  }
  // Cut short while it was written, or only its first line: no step had run, nothing was kept.
  RemoveIfEmpty(fs, folders.rollback);
  if (fs.KindOf(folders.rollback) == PathKind::Missing) RemoveUpdateFolders(fs, folders);
}

}  // namespace

void RecoverInterruptedUpdates(IUpdateFileSystem& fs, const rtl::String& target, const rtl::String& base,
                               const ApplicationSwap&) {
  try {
    for (const rtl::String& name : fs.List(target)) {
      const std::optional<rtl::String> digits = StagingDigits(name, base);
      if (!digits) continue;
      const UpdateFolders folders = MakeUpdateFolders(target, base, *digits);
      if (fs.KindOf(folders.staging) != PathKind::Directory) continue;
      try {
        Recover(fs, folders);
      } catch (const std::exception&) {
        // Left for a later run.
      }
    }
  } catch (const std::exception&) {
  }
}

}  // namespace update
