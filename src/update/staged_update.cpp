#include "update/staged_update.hpp"

#include <exception>

#include "rtl/exception.hpp"
#include "update/idle.hpp"
#include "update/journal.hpp"
#include "update/messages.hpp"
#include "update/recovery.hpp"
#include "update/swap.hpp"
#include "update/swap_run.hpp"
#include "update/tree_removal.hpp"
#include "update/update_folders.hpp"
#include "zip/extraction.hpp"

namespace update {

namespace {

// Every file the extraction closes is flushed while this lives.
class FlushedFiles {
 public:
  explicit FlushedFiles(IUpdateFileSystem& fs) : fs_(fs) { fs_.FlushFilesOnClose(true); }
  ~FlushedFiles() { fs_.FlushFilesOnClose(false); }
  FlushedFiles(const FlushedFiles&) = delete;
  FlushedFiles& operator=(const FlushedFiles&) = delete;

 private:
  IUpdateFileSystem& fs_;
};

// Steps 2 and 3; on failure the staging folder is removed again.
void Stage(zip::IArchive& archive, IUpdateFileSystem& fs, const UpdateFolders& folders,
           const zip::ProgressReporting& progress, Idle& idle) {
  fs.MakeDirectory(folders.staging);
  try {
    fs.Hide(folders.staging);
    fs.WriteDurably(folders.journal, WriteJournal({}));
    fs.MakeDirectory(folders.content);
    {
      FlushedFiles flushed(fs);
      zip::ExtractArchive(archive, fs, folders.content, progress);
    }
    fs.FlushVolume(folders.content);
  } catch (...) {
    RemoveUpdateFolders(fs, folders, idle);
    throw;
  }
}

}  // namespace

FinishedUpdate::FinishedUpdate(IUpdateFileSystem& fs, const UpdateFolders& folders)
    : fs_(&fs), folders_(folders) {}

FinishedUpdate::FinishedUpdate(FinishedUpdate&& other) noexcept
    : fs_(other.fs_), folders_(std::move(other.folders_)) {
  other.fs_ = nullptr;
}

FinishedUpdate::~FinishedUpdate() {
  try {
    Remove();
  } catch (...) {
    // Left for the next run, which finds the "finished" mark.
  }
}

void FinishedUpdate::Remove(const std::function<void()>& idle) {
  if (!fs_) return;
  Idle messages(idle);
  RemoveUpdateFolders(*fs_, folders_, messages);
  fs_ = nullptr;
  if (messages.Failure()) std::rethrow_exception(messages.Failure());
}

FinishedUpdate ExtractStaged(zip::IArchive& archive, IUpdateFileSystem& fs,
                             const rtl::String& target, const rtl::String& base,
                             const ApplicationSwap& application,
                             const zip::ProgressReporting& progress) {
  Idle idle(application.idle);
  RecoverInterruptedUpdates(fs, target, base, application);
  const UpdateFolders folders = MakeUpdateFolders(target, base, RandomDigits());
  Stage(archive, fs, folders, progress, idle);

  std::vector<Step> steps;
  try {
    if (application.beforeSwap) application.beforeSwap();
    if (!application.application.empty() && fs.FileExists(application.application)) {
      const std::optional<Identity> executable = fs.IdentityOf(application.application);
      if (!executable) throw messages::ChangedSinceMoved(fs.FullPath(application.application));
      steps.push_back({StepKind::Aside, application.application, application.backup, *executable});
    }
    std::vector<Step> swap = PlanSwap(fs, folders, target, base, idle);
    steps.insert(steps.end(), swap.begin(), swap.end());
    if (idle.Failure()) std::rethrow_exception(idle.Failure());
    fs.MakeDirectory(folders.rollback);
    fs.WriteDurably(folders.journal, WriteJournal(steps));
  } catch (...) {
    // Nothing in the target directory has moved yet.
    RemoveUpdateFolders(fs, folders, idle);
    throw;
  }

  SwapRun run(fs, folders, target, steps, application, idle);
  {
    // The program hears of the swap's end however it ends.
    struct Announced {
      const ApplicationSwap& application;
      ~Announced() {
        try {
          if (application.swapping) application.swapping({});
        } catch (...) {
          // The swap is over either way; the program heard of its start.
        }
      }
    } announced{application};
    try {
      if (application.swapping) application.swapping([&run] { run.FinishNow(); });
    } catch (...) {
      // Nothing in the target directory has moved yet.
      RemoveUpdateFolders(fs, folders, idle);
      throw;
    }
    try {
      run.Run();
    } catch (...) {
      const std::exception_ptr failure = std::current_exception();
      // Undone and marked: the folders go. Not undone: they stay, with the journal, for the next
      // run.
      if (fs.KindOf(folders.finished) == PathKind::File) RemoveUpdateFolders(fs, folders, idle);
      std::rethrow_exception(failure);
    }
  }
  FinishedUpdate finished(fs, folders);
  if (run.MovedAside() && application.movedAside) application.movedAside();
  // Committed: the messages' failure goes on, and the folders go with `finished`.
  if (idle.Failure()) std::rethrow_exception(idle.Failure());
  return finished;
}

}  // namespace update
