// The extraction walk's account of its progress: the totals from the central directory, the
// content decoded inside the current entry, and the reports handed on through a rate limiter.
// Sizes come from headers an archive may get wrong, so each entry counts for at most its
// central size, and at its end for exactly that: what is reported never goes back and ends at
// the totals.
#pragma once
#include <cstdint>
#include <vector>

#include "zip/format/central_directory.hpp"
#include "zip/progress.hpp"
#include "zip/extraction/rate_limiter.hpp"

namespace zip {

class ProgressMeter {
 public:
  // Reports 0 done of the totals at once.
  ProgressMeter(const ProgressReporting& reporting, const std::vector<CentralEntry>& entries);

  // The next entry's content begins; `size` is its central uncompressed size.
  void BeginEntry(uint64_t size);
  // `count` more bytes of the current entry's content were decoded.
  void Content(uint64_t count);
  // The current entry is done; after the last one the totals are reported whatever the rate.
  void EndEntry();

  // For entries done on several threads at once: the content and entries done so far, counted
  // by the caller with each entry at most its central size; reported as they are, never back,
  // and with the totals whatever the rate once every entry is done.
  void Report(uint64_t contentDone, uint64_t entriesDone);

 private:
  void Offer(bool force);

  const ProgressHandler& handler_;
  RateLimiter limiter_;
  ExtractionProgress now_;
  ExtractionProgress reported_;
  bool reportedOnce_ = false;
  uint64_t entryStart_ = 0;  // content of the entries before the current one
  uint64_t entrySize_ = 0;
  uint64_t inEntry_ = 0;
};

}  // namespace zip
