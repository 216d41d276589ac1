// The benchmark's measure of the staged update against the check and extraction it replaced,
// on the system's own file system. Usage:
//   staged_update check-extract ARCHIVE TARGET   the archive checked, then extracted into TARGET
//   staged_update staged ARCHIVE TARGET          staged into TARGET, swapped in, folders removed;
//                                                also the longest time between two runs of the
//                                                window's messages ("longest_gap")
//   staged_update extract ARCHIVE TARGET         extracted into TARGET as the staging does
//   staged_update extract-flushed ARCHIVE TARGET the same with every file flushed on close, then
//                                                every folder of TARGET flushed ("folders")
// Prints the seconds of each phase as "name seconds" lines; on failure the message, exit 1.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/system_file_system.hpp"
#include "rtl/exception.hpp"
#include "update/journal.hpp"
#include "update/idle.hpp"
#include "update/swap.hpp"
#include "update/swap_run.hpp"
#include "update/tree_removal.hpp"
#include "update/update_folders.hpp"
#include "zip/extraction.hpp"
#include "zip/zip_file.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Stands in for the window's messages: the longest time between two of their runs, from the
// staging's start to the removal's end, is how long a window would not answer.
class Gaps {
 public:
  void Run() {
    const Clock::time_point now = Clock::now();
    longest_ = std::max(longest_, std::chrono::duration<double>(now - last_).count());
    last_ = now;
  }
  double Longest() {
    Run();
    return longest_;
  }

 private:
  Clock::time_point last_ = Clock::now();
  double longest_ = 0;
};

// The steps of update::ExtractStaged, one by one, so that each phase gets its own time.
// KELBRIN_BENCH_NO_FLUSH=1 leaves out every flush of the staging, to show what they cost.
void Staged(platform::SystemFileSystem& fs, zip::IArchive& archive, const rtl::String& target) {
  const bool flush = !std::getenv("KELBRIN_BENCH_NO_FLUSH");
  const update::UpdateFolders folders =
      update::MakeUpdateFolders(target, u"bench", update::RandomDigits());
  Gaps gaps;
  update::Idle idle([&gaps] { gaps.Run(); });
  zip::ProgressReporting progress;
  progress.OnProgress = [&idle](const zip::ExtractionProgress&) { idle(); };
  auto start = Clock::now();
  fs.MakeDirectory(folders.staging);
  fs.Hide(folders.staging);
  fs.WriteDurably(folders.journal, update::WriteJournal({}));
  fs.MakeDirectory(folders.content);
  fs.FlushFilesOnClose(flush);
  zip::ExtractArchive(archive, fs, folders.content, progress);
  fs.FlushFilesOnClose(false);
  std::printf("extraction %.6f\n", Since(start));
  const auto flushStart = Clock::now();
  if (flush) fs.FlushVolume(folders.content);
  std::printf("volume_flush %.6f\nstaging %.6f\n", Since(flushStart), Since(start));

  start = Clock::now();
  const std::vector<update::Step> steps = update::PlanSwap(fs, folders, target, u"bench", idle);
  fs.MakeDirectory(folders.rollback);
  fs.WriteDurably(folders.journal, update::WriteJournal(steps));
  const update::ApplicationSwap none;
  update::SwapRun run(fs, folders, target, steps, none, idle);
  run.Run();
  std::printf("swap %.6f\nswap_steps %zu\n", Since(start), steps.size());

  start = Clock::now();
  update::RemoveUpdateFolders(fs, folders, idle);
  std::printf("cleanup %.6f\nlongest_gap %.6f\n", Since(start), gaps.Longest());
}

void Extract(platform::SystemFileSystem& fs, zip::IArchive& archive, const rtl::String& target,
             bool flushed) {
  auto start = Clock::now();
  fs.FlushFilesOnClose(flushed);
  zip::ExtractArchive(archive, fs, target);
  std::printf("extract %.6f\n", Since(start));
  if (!flushed) return;
  start = Clock::now();
  fs.FlushVolume(target);
  std::printf("volume_flush %.6f\n", Since(start));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(
        stderr,
        "usage: staged_update check-extract|staged|extract|extract-flushed ARCHIVE TARGET\n");
    return 2;
  }
  const rtl::String archivePath = rtl::Utf8ToString(argv[2]);
  const rtl::String target = rtl::Utf8ToString(argv[3]);
  platform::SystemFileSystem fs;
  try {
    const auto start = Clock::now();
    if (std::strcmp(argv[1], "check-extract") == 0) {
      zip::TZipFile::CheckZipFile(archivePath, target, fs);
      std::printf("check %.6f\n", Since(start));
      const auto extract = Clock::now();
      // The extraction the staging replaced ran on one worker, in archive order.
      auto archive = fs.OpenArchive(archivePath);
      zip::ExtractArchive(*archive, fs, target, {}, 1);
      std::printf("extract %.6f\n", Since(extract));
    } else if (std::strncmp(argv[1], "extract", 7) == 0) {
      auto archive = fs.OpenArchive(archivePath);
      Extract(fs, *archive, target, std::strcmp(argv[1], "extract-flushed") == 0);
    } else {
      auto archive = fs.OpenArchive(archivePath);
      Staged(fs, *archive, target);
    }
    std::printf("total %.6f\n", Since(start));
  } catch (const rtl::Exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
