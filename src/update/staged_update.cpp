#include "update/staged_update.hpp"

#include <exception>

#include "rtl/exception.hpp"
#include "update/journal.hpp"
#include "update/swap.hpp"
#include "update/messages.hpp"
#include "update/tree_removal.hpp"
#include "update/update_folders.hpp"
#include "zip/extraction.hpp"

namespace update {

namespace {

// Steps 1 and 2; on failure the staging folder is removed again.
void Stage(zip::IArchive& archive, IUpdateFileSystem& fs, const UpdateFolders& folders,
           const zip::ProgressReporting& progress) {
  fs.MakeDirectory(folders.staging);
  try {
    fs.Hide(folders.staging);
    fs.WriteDurably(folders.journal, JournalHeader());
    fs.MakeDirectory(folders.content);
    zip::ExtractArchive(archive, fs, folders.content, progress);
  } catch (const std::exception&) {
    RemoveUpdateFolders(fs, folders);
    throw;
  }
}

}  // namespace

void ExtractStaged(zip::IArchive& archive, IUpdateFileSystem& fs, const rtl::String& target,
                   const rtl::String& base, const ApplicationSwap& application,
                   const zip::ProgressReporting& progress) {
  const UpdateFolders folders = MakeUpdateFolders(target, base, RandomDigits());
  Stage(archive, fs, folders, progress);

  std::vector<Step> steps;
  try {
    if (application.beforeSwap) application.beforeSwap();
    if (!application.application.empty() && fs.FileExists(application.application))
      steps.push_back({StepKind::Aside, application.application, application.backup});
    std::vector<Step> swap = PlanSwap(fs, folders, target, base);
    steps.insert(steps.end(), swap.begin(), swap.end());
    fs.MakeDirectory(folders.rollback);
    fs.WriteDurably(folders.journal, WriteJournal(steps));
  } catch (const std::exception&) {
    // Nothing in the target directory has moved yet.
    RemoveUpdateFolders(fs, folders);
    throw;
  }

  try {
    RunSteps(fs, steps, application.movedAside);
    if (!application.application.empty() && !fs.FileExists(application.application))
      throw messages::ApplicationMissing(fs.FullPath(application.application));
    fs.WriteDurably(folders.finished, std::string());
  } catch (const std::exception&) {
    const std::exception_ptr failure = std::current_exception();
    try {
      // A mark that did get written would make a later run keep a half-done swap.
      if (fs.KindOf(folders.finished) != PathKind::Missing) fs.DeleteEntry(folders.finished);
      // Undone, judged by the disk, so undoing again changes nothing: the mark only spares
      // the next run the look. When something could not be undone, the folders and the
      // journal stay for the next run.
      if (UndoSteps(fs, steps)) {
        fs.WriteDurably(folders.finished, std::string());
        RemoveUpdateFolders(fs, folders);
      }
    } catch (const std::exception&) {
    }
    std::rethrow_exception(failure);
  }
  RemoveUpdateFolders(fs, folders);
}

}  // namespace update
