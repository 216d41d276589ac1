// One run of the swap, from its first step to its commit or to the end of its undo, as a
// sequence that can be finished at once from inside the window's messages: the end of a
// Windows session (WM_ENDSESSION) cannot return to the loop, so the handler asks the run to do
// the rest there and then, without running messages again.
//
// The commit: every step ran, the executable exists at its path (when there is one), the
// renames are flushed, and the "finished" mark is written and flushed. From
// then on the rollback folder is garbage. On a failure every step is undone in reverse order;
// when all are, the mark is written as well; when one cannot be, the journal stays for the next
// run and the failure says so.
#pragma once
#include <exception>
#include <optional>
#include <vector>

#include "update/idle.hpp"
#include "update/journal.hpp"
#include "update/staged_update.hpp"
#include "update/update_folders.hpp"

namespace update {

class SwapRun {
 public:
  SwapRun(IUpdateFileSystem& fs, const UpdateFolders& folders, const rtl::String& target,
          const std::vector<Step>& steps, const ApplicationSwap& application, Idle& idle);

  // Runs to the end, messages running between steps. Throws the failure after the undo.
  void Run();
  // What is left of the run, at once; a call from inside Run's messages finishes it there.
  void FinishNow();

  bool MovedAside() const { return movedAside_; }

 private:
  enum class Phase { Forward, Commit, Undo, Done };
  void Advance();
  void Commit();
  // Once the messages have thrown, the swap goes no further forward.
  void MessagesFailedStop();

  IUpdateFileSystem& fs_;
  const UpdateFolders& folders_;
  const rtl::String& target_;
  const std::vector<Step>& steps_;
  const ApplicationSwap& application_;
  Idle& idle_;

  Phase phase_ = Phase::Forward;
  size_t next_ = 0;      // the next step forward, or (undoing) one past the next to undo
  bool inStep_ = false;  // a step is under way: a request to finish must let it end first
  bool movedAside_ = false;
  std::exception_ptr failure_;
  std::optional<rtl::String> undoFailure_;
};

}  // namespace update
