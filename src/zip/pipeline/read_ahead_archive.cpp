#include "zip/pipeline/read_ahead_archive.hpp"

#include <algorithm>
#include <cstring>
#include <exception>

namespace zip {

ReadAheadArchive::ReadAheadArchive(IArchive& archive, unsigned readers)
    : archive_(archive), windows_(readers) {}

size_t ReadAheadArchive::ReadAt(uint64_t offset, void* buffer, size_t count) {
  if (count == 0 || count > kSmallRead) return archive_.ReadAt(offset, buffer, count);
  Window* window = WindowOfThisThread();
  if (!window) return archive_.ReadAt(offset, buffer, count);
  const size_t got = ReadSmall(*window, offset, buffer, count);
  window->next = offset + got;
  return got;
}

size_t ReadAheadArchive::ReadSmall(Window& window, uint64_t offset, void* buffer, size_t count) {
  size_t got = 0;
  if (Serve(window, offset, buffer, count, got)) return got;
  // Only a thread that reads forward, from where its last read ended or a little after, has
  // use for the bytes ahead; one that reads here and there (a worker taking the largest entry
  // first) reads what it asks for. At and past the end there is nothing to read ahead.
  const uint64_t size = archive_.Size();
  const bool forward = offset >= window.next && offset - window.next <= kSmallRead;
  if (!forward || offset >= size) return archive_.ReadAt(offset, buffer, count);
  try {
    Fill(window, offset, size);
  } catch (const std::exception&) {
    // The window asked for bytes the caller did not: only a failure within the caller's own
    // range may reach it, from reading that range alone.
    return archive_.ReadAt(offset, buffer, count);
  }
  if (Serve(window, offset, buffer, count, got)) return got;
  return archive_.ReadAt(offset, buffer, count);  // the archive gave less than asked before its end
}

ReadAheadArchive::Window* ReadAheadArchive::WindowOfThisThread() {
  const std::thread::id self = std::this_thread::get_id();
  std::lock_guard<std::mutex> lock(mutex_);
  Window* free = nullptr;
  for (Window& window : windows_) {
    if (window.reader == self) return &window;
    if (!free && window.reader == std::thread::id()) free = &window;
  }
  if (free) free->reader = self;
  return free;
}

bool ReadAheadArchive::Serve(const Window& window, uint64_t offset, void* buffer, size_t count,
                             size_t& got) {
  if (offset < window.start || offset - window.start > window.length) return false;
  const size_t at = static_cast<size_t>(offset - window.start);
  const size_t held = window.length - at;
  // Fewer bytes than asked are the archive's answer only where the archive ends.
  if (held < count && !window.reachesEnd) return false;
  got = std::min(held, count);
  if (got > 0) std::memcpy(buffer, window.bytes.data() + at, got);
  return true;
}

void ReadAheadArchive::Fill(Window& window, uint64_t offset, uint64_t size) {
  window.length = 0;
  window.reachesEnd = false;
  if (window.bytes.empty()) window.bytes.resize(kArchiveWindow);
  const uint64_t left = size - offset;
  const size_t want = static_cast<size_t>(std::min<uint64_t>(kArchiveWindow, left));
  const size_t got = std::min(archive_.ReadAt(offset, window.bytes.data(), want), want);
  window.start = offset;
  window.length = got;
  window.reachesEnd = got == want && want == left;
}

}  // namespace zip
