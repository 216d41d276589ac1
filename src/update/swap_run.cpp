#include "update/swap_run.hpp"

#include "update/messages.hpp"
#include "update/swap.hpp"

namespace update {

SwapRun::SwapRun(IUpdateFileSystem& fs, const UpdateFolders& folders, const rtl::String& target,
                 const std::vector<Step>& steps, const ApplicationSwap& application, Idle& idle)
    : fs_(fs),
      folders_(folders),
      target_(target),
      steps_(steps),
      application_(application),
      idle_(idle) {}

void SwapRun::Run() {
  // The messages run once as the swap begins, however fast it goes: a session's end asked for
  // just then is heard inside the swap.
  idle_.Now();
  MessagesFailedStop();
  Advance();
  if (!failure_) return;
  if (undoFailure_) {
    try {
      std::rethrow_exception(failure_);
    } catch (const rtl::Exception& e) {
      throw messages::NotRestored(e.Message(), *undoFailure_);
    } catch (const std::exception& e) {
      throw messages::NotRestored(rtl::Utf8ToString(e.what()), *undoFailure_);
    }
  }
  std::rethrow_exception(failure_);
}

void SwapRun::FinishNow() {
  idle_.Off();
  // Inside a step (a rename waiting for a held file), the step ends first and the run then
  // goes on without messages; the journal covers the rest should the process end before.
  if (inStep_) return;
  Advance();
}

void SwapRun::Advance() {
  while (phase_ != Phase::Done) {
    switch (phase_) {
      case Phase::Forward:
        if (next_ == steps_.size()) {
          phase_ = Phase::Commit;
          break;
        }
        try {
          inStep_ = true;
          const bool moved = RunStep(fs_, steps_[next_], folders_, target_, idle_);
          inStep_ = false;
          if (moved && steps_[next_].kind == StepKind::Aside) movedAside_ = true;
          ++next_;
        } catch (...) {
          inStep_ = false;
          failure_ = std::current_exception();
          // The failed step may have done part of its work: it is undone too.
          ++next_;
          phase_ = Phase::Undo;
        }
        break;
      case Phase::Commit:
        try {
          Commit();
          phase_ = Phase::Done;
        } catch (...) {
          failure_ = std::current_exception();
          phase_ = Phase::Undo;
          try {
            // A mark that did get written would make a later run keep a half-done swap.
            if (fs_.KindOf(folders_.finished) != PathKind::Missing)
              fs_.DeleteEntry(folders_.finished);
          } catch (...) {
          }
        }
        break;
      case Phase::Undo:
        if (next_ == 0) {
          // Undone: the mark only spares the next run the look. When something could not be
          // undone, the journal stays for the next run.
          if (!undoFailure_) {
            try {
              fs_.WriteDurably(folders_.finished, std::string());
            } catch (...) {
            }
          }
          phase_ = Phase::Done;
          break;
        }
        --next_;
        try {
          inStep_ = true;
          UndoStep(fs_, steps_[next_], folders_, target_, idle_);
          inStep_ = false;
        } catch (const rtl::Exception& e) {
          inStep_ = false;
          if (!undoFailure_) undoFailure_ = e.Message();
        } catch (...) {
          inStep_ = false;
          if (!undoFailure_)
            undoFailure_ = messages::CannotRestore(fs_.FullPath(target_)).Message();
        }
        break;
      case Phase::Done:
        break;
    }
    // Last: the messages may finish the run from here, which leaves it Done.
    idle_();
    MessagesFailedStop();
  }
}

void SwapRun::MessagesFailedStop() {
  if (failure_ || !idle_.Failure()) return;
  if (phase_ == Phase::Forward || phase_ == Phase::Commit) {
    // As a failed step: what moved is undone, and the messages' failure is the run's.
    failure_ = idle_.Failure();
    phase_ = Phase::Undo;
  }
}

void SwapRun::Commit() {
  if (!application_.application.empty() && !fs_.FileExists(application_.application))
    throw messages::ApplicationMissing(fs_.FullPath(application_.application));
  // Every rename on disk before the mark that makes the old version garbage.
  fs_.FlushVolume(target_);
  fs_.WriteDurably(folders_.finished, std::string());
}

}  // namespace update
