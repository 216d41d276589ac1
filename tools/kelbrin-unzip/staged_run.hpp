// The staged update from the command line (--update, --recover): the same lock, staging, swap
// and recovery as the updater's unpacking, on a target folder named outright, so that a run
// can be started, watched and ended from outside.
#pragma once
#include <chrono>

#include "rtl/text.hpp"

namespace tools {

struct StagedRun {
  rtl::String target;      // the folder updated (required)
  rtl::String executable;  // the application's executable, a path as given; empty: none
  std::chrono::milliseconds lockWait{60000};
};

// Takes the target's lock, then extracts `archive` through a staging folder named after the
// archive's file name without ".zip" (any case) and swaps it in. Throws rtl::Exception with the
// failure's text: "Cannot lock ..." when another run held the lock all the wait.
void RunUpdate(const rtl::String& archive, const StagedRun& run);

// Takes the target's lock, then finishes or undoes whatever an ended run of `base` left there.
void RunRecovery(const rtl::String& base, const StagedRun& run);

}  // namespace tools
