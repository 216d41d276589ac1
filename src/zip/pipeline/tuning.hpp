// The extraction's tuning constants, all in one place: the sizes of its blocks, where an entry
// is decoded whole or streamed, when its input is read ahead, how its workers and helpers are
// woken. docs/extraction.md gives the reason and the measurement behind each.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zip {

// Blocks read from the archive and decoded into: a read costs little per byte, and the memory
// of an extraction does not grow with the entries' sizes.
constexpr size_t kBlockSize = 256 * 1024;

// Workers at most, whatever the machine has: beyond it the disk, not the decoder, sets the pace.
constexpr unsigned kMaxWorkers = 4;
// A file this large wakes a worker at once; smaller ones wait until kWakeBatch are queued (or
// the walk waits): a small file costs less than the wake-up.
constexpr uint64_t kWakeWorkerAtOnce = 64 * 1024;
constexpr size_t kWakeBatch = 16;
// Files handed on before the walk waits for them all: bounds the queue and the pending names.
constexpr size_t kMaxHandedOn = 4096;

#ifndef KELBRIN_STREAM_ONLY
// A deflate entry whose compressed bytes and content together fit this is decoded whole by
// libdeflate, whatever the workers; the workers' whole buffers together stay within it too
// (a worker waits for its share). A larger entry streams.
constexpr uint64_t kWholeBudget = uint64_t{32} << 20;
#else
constexpr uint64_t kWholeBudget = 0;  // the benchmark's comparison: every entry streamed
#endif
// A worker keeps a whole buffer up to this size between entries without taking its share of
// kWholeBudget; a larger one is taken from the budget for one entry and given back after it.
constexpr uint64_t kKeptWholeBuffer = uint64_t{1} << 20;

// The write-behind's ring: the decoder fills one block while up to kWriteBehindBlocks - 1 wait
// for the writer, which is woken for kWriteBehindWakeAt of them at a time (Finish wakes it for
// any). An entry of at most one block is written on the worker itself.
constexpr size_t kWriteBehindBlocks = 8;
constexpr size_t kWriteBehindWakeAt = 4;

// A streamed entry's input is read ahead, into a second input block, when its compressed size
// is at least kMinBlocksAhead input blocks; from kMinBlocksAhead large blocks up, in input
// blocks of kLargeInputBlock (a quarter of the wake-ups of the read-ahead).
constexpr uint64_t kMinBlocksAhead = 4;
constexpr size_t kLargeInputBlock = size_t{1} << 20;
// A stream never reads less than kMinRead (a wrong compressed size costs few extra calls), and
// reads ahead no less than kMinReadAhead: the small reads past an entry's stated size stay on
// the worker, served by its window of the read-ahead archive as without a read-ahead.
constexpr size_t kMinRead = 4096;
constexpr size_t kMinReadAhead = 64 * 1024;

// The read-ahead archive: reads of at most kSmallRead bytes (headers, names, small entries'
// data, a stream's least read) are served from a window of kArchiveWindow bytes per reading
// thread.
constexpr size_t kSmallRead = 8 * 1024;
constexpr size_t kArchiveWindow = kBlockSize;

static_assert(kMinReadAhead > kSmallRead, "reads ahead pass the read-ahead archive's windows by");
static_assert(kMinRead <= kSmallRead, "a stream's least read goes through the windows");
static_assert(kWriteBehindWakeAt < kWriteBehindBlocks,
              "the writer is woken before the ring is full");
static_assert(kKeptWholeBuffer <= kWholeBudget || kWholeBudget == 0,
              "a kept buffer is within the budget");

}  // namespace zip
