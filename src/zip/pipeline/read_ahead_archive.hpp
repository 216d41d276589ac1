// An archive whose small reads are served from a window of it read ahead. The walk of an
// archive reads a local header, then its name and extra field, then often a small entry's data,
// each a few hundred bytes at offsets close to the last: one read of a window serves hundreds
// of them, where each would otherwise be a call to the system. Every reading thread has a
// window of its own, so that the walk's headers and the data the workers read elsewhere in the
// archive do not take turns at one window and refill it for every record; and a window is read
// only for a thread that reads forward, so that a worker taking entries largest first, here
// and there in the archive, does not read a window for each of them.
// What a read returns, and what it fails with, are the archive's own. See docs/extraction.md.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "zip/pipeline/tuning.hpp"
#include "zip/file_system.hpp"

namespace zip {

class ReadAheadArchive : public IArchive {
 public:
  // Reads of at most kSmallRead bytes go through a window: a larger read costs a call little
  // per byte already, and would use up a window in a few reads.
  // `readers`: the threads that may read at once, each with a window of kArchiveWindow bytes,
  // allocated when the thread first reads ahead and kept until the decorator goes. A thread
  // beyond them reads the archive directly.
  ReadAheadArchive(IArchive& archive, unsigned readers);

  uint64_t Size() override { return archive_.Size(); }
  size_t ReadAt(uint64_t offset, void* buffer, size_t count) override;

 private:
  // Bytes [start, start + length) of the archive; `reachesEnd` when they end where it ends.
  // Only its reader's thread touches a window once it has taken it.
  struct Window {
    std::thread::id reader;  // none while the window is free
    std::vector<uint8_t> bytes;
    uint64_t start = 0;
    size_t length = 0;
    bool reachesEnd = false;
    uint64_t next = 0;  // where the thread's last small read ended
  };

  // The calling thread's window, taken for it on its first read; null when all are taken.
  Window* WindowOfThisThread();
  // A read of at most kSmallRead bytes by the window's thread.
  size_t ReadSmall(Window& window, uint64_t offset, void* buffer, size_t count);
  // Copies what `window` holds of the request, when it holds all the archive would return.
  static bool Serve(const Window& window, uint64_t offset, void* buffer, size_t count, size_t& got);
  // Reads the window at `offset`, below the archive's `size`; an exception leaves it empty.
  void Fill(Window& window, uint64_t offset, uint64_t size);

  IArchive& archive_;
  std::mutex mutex_;             // guards which thread has which window
  std::vector<Window> windows_;  // never resized: a taken window stays where it is
};

}  // namespace zip
