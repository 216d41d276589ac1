/*
 * Keeps the progress figures of an extraction and passes them to the handler. The constructor adds
 * up the totals and reports the start. After that, progress comes either from BeginEntry, Content
 * and EndEntry in turn for one entry at a time, or from Report with counts summed by the caller.
 * Both ways end in Offer, which decides whether the handler is called.
 */
#include "zip/extraction/progress_meter.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

namespace zip {

namespace {

// Sizes are the archive's claims: a sum that would overflow stops at the largest value.
uint64_t SaturatingAdd(uint64_t a, uint64_t b) {
  return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max()
                                                      : a + b;
}

}  // namespace

uint64_t SteadyMilliseconds() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// handler_ refers to the caller's OnProgress, so `reporting` must outlive the meter.
ProgressMeter::ProgressMeter(const ProgressReporting& reporting,
                             const std::vector<CentralEntry>& entries)
    : handler_(reporting.OnProgress), limiter_(reporting.intervalMs, reporting.clock) {
  if (!handler_) return;
  for (const CentralEntry& entry : entries)
    now_.contentTotal = SaturatingAdd(now_.contentTotal, entry.uncompressedSize);
  now_.entriesTotal = entries.size();
  Offer(true);
}

void ProgressMeter::BeginEntry(uint64_t size) {
  entrySize_ = size;
  inEntry_ = 0;
}

void ProgressMeter::Content(uint64_t count) {
  if (!handler_) return;
  // An entry of central size 100 that decodes to 130 bytes counts 100 here; one that decodes to 80
  // gains the other 20 in EndEntry.
  inEntry_ = std::min(entrySize_, SaturatingAdd(inEntry_, count));
  now_.contentDone = SaturatingAdd(entryStart_, inEntry_);
  Offer(false);
}

void ProgressMeter::EndEntry() {
  if (!handler_) return;
  entryStart_ = SaturatingAdd(entryStart_, entrySize_);
  entrySize_ = inEntry_ = 0;
  now_.contentDone = entryStart_;
  ++now_.entriesDone;
  Offer(now_.entriesDone == now_.entriesTotal);
}

void ProgressMeter::Report(uint64_t contentDone, uint64_t entriesDone) {
  if (!handler_) return;
  now_.contentDone = std::max(now_.contentDone, std::min(contentDone, now_.contentTotal));
  now_.entriesDone = std::max(now_.entriesDone, std::min(entriesDone, now_.entriesTotal));
  const bool last = now_.entriesDone == now_.entriesTotal;
  if (last) now_.contentDone = now_.contentTotal;
  Offer(last);
}

void ProgressMeter::Offer(bool force) {
  // reportedOnce_ lets the first report through even when the totals are zero and now_ does not
  // differ from the untouched reported_.
  if (reportedOnce_ && now_ == reported_) return;
  if (force) {
    limiter_.Reset();
  } else if (!limiter_.Due()) {
    return;
  }
  reportedOnce_ = true;
  reported_ = now_;
  handler_(now_);
}

}  // namespace zip
