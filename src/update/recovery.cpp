/*
 * Goes through the target directory for staging folders that an ended run left, and decides from
 * the journal and the "finished" mark whether to leave a folder alone, remove it or undo its steps
 * first. Steps are checked against what this run could have planned before any is undone. A folder
 * that fails does not stop the others; the first failure is kept and thrown at the end. One Idle
 * serves all the folders, and a failure it holds is thrown in preference to an unfinished folder.
 */
#include "update/recovery.hpp"

#include <exception>
#include <optional>

#include "rtl/exception.hpp"
#include "update/idle.hpp"
#include "update/journal.hpp"
#include "update/messages.hpp"
#include "update/plan_path.hpp"
#include "update/swap.hpp"
#include "update/tree_removal.hpp"
#include "update/update_folders.hpp"

namespace update {

namespace {

// Keeps references to the caller's target, base and application, so it must not outlive the call
// that made it.
class Recovery {
 public:
  Recovery(IUpdateFileSystem& fs, const rtl::String& target, const rtl::String& base,
           const ApplicationSwap& application)
      : fs_(fs), target_(target), base_(base), application_(application), idle_(application.idle) {}

  std::exception_ptr MessagesFailure() const { return idle_.Failure(); }

  // False when the folder is the updater's and could not be finished or undone.
  bool Recover(const UpdateFolders& folders) {
    const PathKind journalKind = fs_.KindOf(folders.journal);
    if (journalKind == PathKind::Missing) {
      RemoveIfOnlyLeftovers(folders);
      return true;
    }
    if (journalKind != PathKind::File) return true;  // not ours
    const std::optional<std::string> text = fs_.ReadSmallFile(folders.journal);
    if (!text) return false;
    const JournalText journal = ReadJournal(*text);
    if (journal.status == JournalText::Status::NotOurs) return true;
    // Comes before the look at the "finished" mark, so a damaged journal keeps its folders even
    // when the mark is there.
    if (journal.status == JournalText::Status::Damaged || !IsPlan(journal.steps)) return false;
    // Must be asked before any undo: a committed update still has its full journal, and undoing
    // that would take the new version out again.
    if (fs_.KindOf(folders.finished) == PathKind::File) {
      // Done or undone: only the folders were left to remove.
      RemoveUpdateFolders(fs_, folders, idle_);
      return true;
    }
    if (journal.steps.empty()) {
      // Ended before its plan: nothing had moved, and nothing may have been kept.
      if (fs_.KindOf(folders.rollback) == PathKind::Directory &&
          !fs_.List(folders.rollback).empty())
        return false;
      RemoveUpdateFolders(fs_, folders, idle_);
      return true;
    }
    if (UndoSteps(fs_, journal.steps, folders, target_, idle_)) return false;
    // The mark goes down before the removal: if this run ends in between, the next one only
    // removes the folders and does not undo the steps a second time.
    fs_.WriteDurably(folders.finished, std::string());
    RemoveUpdateFolders(fs_, folders, idle_);
    return true;
  }

 private:
  // A staging folder whose journal never got its name, or whose removal was cut short after
  // the journal went: only the updater's own small files are in it.
  void RemoveIfOnlyLeftovers(const UpdateFolders& folders) {
    const std::vector<rtl::String> names = fs_.List(folders.staging);
    // All names are checked before the first is deleted, so one unknown entry leaves the folder as
    // it was. An empty folder passes and is removed.
    for (const rtl::String& name : names) {
      const rtl::String path = folders.staging + u'\\' + name;
      if ((name != u"journal.new" && name != u"finished") || fs_.KindOf(path) != PathKind::File)
        return;
    }
    for (const rtl::String& name : names) fs_.DeleteEntry(folders.staging + u'\\' + name);
    fs_.RemoveEmptyDirectory(folders.staging);
  }

  bool IsTargetPath(const rtl::String& path) {
    if (!IsPlanPath(path)) return false;
    // Only the first name is compared, as the update folders stand directly in the target.
    const size_t sep = path.find(u'\\');
    if (IsUpdateFolderName(path.substr(0, sep), base_)) return false;
    // A path the file system refuses by throwing makes the whole journal fail IsPlan, so none of
    // its steps is undone.
    try {
      fs_.CheckEntryPath(JoinPath(target_, path));
    } catch (...) {
      return false;
    }
    return true;
  }

  // Every step is one this run's plan could have made.
  bool IsPlan(const std::vector<Step>& steps) {
    for (size_t i = 0; i < steps.size(); ++i) {
      const Step& step = steps[i];
      switch (step.kind) {
        case StepKind::Aside:
          // ExtractStaged adds this step before all others, so anywhere but first it is not from a
          // plan. The paths must match exactly: a run given the executable under another path
          // reports the folder as unfinished.
          if (i != 0 || application_.application.empty() || step.path != application_.application ||
              step.kept != application_.backup)
            return false;
          break;
        case StepKind::Keep:
          if (!IsTargetPath(step.path) || !IsRollbackName(step.kept)) return false;
          break;
        case StepKind::Place:
          if (!IsTargetPath(step.path)) return false;
          break;
      }
    }
    return true;
  }

  IUpdateFileSystem& fs_;
  const rtl::String& target_;
  const rtl::String& base_;
  const ApplicationSwap& application_;
  Idle idle_;
};

}  // namespace

void RecoverInterruptedUpdates(IUpdateFileSystem& fs, const rtl::String& target,
                               const rtl::String& base, const ApplicationSwap& application) {
  Recovery recovery(fs, target, base, application);
  std::optional<rtl::Exception> unfinished;
  for (const rtl::String& name : fs.List(target)) {
    const std::optional<UpdateFolders> folders = StagingFolders(target, name, base);
    if (!folders || fs.KindOf(folders->staging) != PathKind::Directory) continue;
    bool recovered = false;
    // Whatever Recover throws counts as not recovered; its own text is dropped for the message
    // naming the folder, and the loop goes on.
    try {
      recovered = recovery.Recover(*folders);
    } catch (...) {
    }
    if (!recovered && !unfinished)
      unfinished = messages::EarlierUpdateUnfinished(fs.FullPath(folders->staging));
  }
  if (recovery.MessagesFailure()) std::rethrow_exception(recovery.MessagesFailure());
  if (unfinished) throw *unfinished;
}

}  // namespace update
