// How far an extraction, or the check that reads an archive the same way, has come: bytes of
// entry content decoded and entries done, each of its total, handed to a handler at a bounded
// rate so that the caller can keep a window answering and a progress bar moving.
#pragma once
#include <cstdint>
#include <functional>

namespace zip {

struct ExtractionProgress {
  uint64_t contentDone = 0;   // bytes of content decoded (written, when extracting)
  uint64_t contentTotal = 0;  // the uncompressed sizes of every entry, added up
  uint64_t entriesDone = 0;
  uint64_t entriesTotal = 0;
};

inline bool operator==(const ExtractionProgress& a, const ExtractionProgress& b) {
  return a.contentDone == b.contentDone && a.contentTotal == b.contentTotal &&
         a.entriesDone == b.entriesDone && a.entriesTotal == b.entriesTotal;
}
inline bool operator!=(const ExtractionProgress& a, const ExtractionProgress& b) {
  return !(a == b);
}

using ProgressHandler = std::function<void(const ExtractionProgress&)>;
// Milliseconds on a clock that never goes back; only differences count.
using MillisecondClock = std::function<uint64_t()>;

// Milliseconds of the system's steady clock.
uint64_t SteadyMilliseconds();

struct ProgressReporting {
  // Called with 0 done before the first entry, then at most once per interval, and with the
  // totals once the last entry is done. An extraction that fails ends without the totals.
  ProgressHandler OnProgress;
  uint64_t intervalMs = 20;
  MillisecondClock clock = SteadyMilliseconds;
};

}  // namespace zip
