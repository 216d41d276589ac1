// The caller's handlers (progress, the wait before the swap, the swap's announcement, the
// window's messages, the pause after it) may throw anything, not only an std::exception: the
// update must still leave the folder as it was (or, once committed, with the new version),
// with nothing of its own left, and the handler's exception must reach the caller unchanged.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/posix/zip_file_system.hpp"
#include "rtl/exception.hpp"
#include "support/entries.hpp"
#include "support/scratch_directory.hpp"
#include "support/zip_writer.hpp"
#include "tree_snapshot.hpp"
#include "update/staged_update.hpp"

namespace updatetest {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

constexpr int kThrown = 7;

rtl::String S(const fs::path& p) { return rtl::Utf8ToString(p.string()); }

void Write(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

bool HasUpdateFolders(const Tree& tree) {
  for (const auto& [path, d] : tree)
    if (path.find(".update.") != std::string::npos || path.find(".rollback.") != std::string::npos)
      return true;
  return false;
}

// Which handler throws, and when: `arm` sets it up on the swap and the progress.
struct Case {
  const char* name;
  std::function<void(update::ApplicationSwap&, zip::ProgressReporting&)> arm;
  bool committed;  // thrown after the commit: the new version stays
};

void Throw() { throw kThrown; }

const Case kCases[] = {
    {"progress_at_the_start",
     [](update::ApplicationSwap&, zip::ProgressReporting& p) {
       p.OnProgress = [](const zip::ExtractionProgress&) { Throw(); };
     },
     false},
    {"progress_part_way",
     [](update::ApplicationSwap&, zip::ProgressReporting& p) {
       p.OnProgress = [](const zip::ExtractionProgress& e) {
         if (e.entriesDone >= 2) Throw();
       };
     },
     false},
    {"before_the_swap",
     [](update::ApplicationSwap& s, zip::ProgressReporting&) { s.beforeSwap = Throw; }, false},
    {"announcing_the_swap",
     [](update::ApplicationSwap& s, zip::ProgressReporting&) {
       s.swapping = [](const std::function<void()>& finishNow) {
         if (finishNow) Throw();
       };
     },
     false},
    {"messages_while_planning",
     [](update::ApplicationSwap& s, zip::ProgressReporting&) { s.idle = Throw; }, false},
    {"messages_in_the_swap",
     [](update::ApplicationSwap& s, zip::ProgressReporting&) {
       auto swapping = std::make_shared<bool>(false);
       s.swapping = [swapping](const std::function<void()>& finishNow) {
         *swapping = bool(finishNow);
       };
       s.idle = [swapping] {
         if (*swapping) Throw();
       };
     },
     false},
    {"after_the_commit",
     [](update::ApplicationSwap& s, zip::ProgressReporting&) { s.movedAside = Throw; }, true},
};

class HandlerFailure : public testing::TestWithParam<Case> {};

TEST_P(HandlerFailure, LeavesNothingBehindAndTheExceptionGoesOn) {
  const Case& c = GetParam();
  ScratchDirectory scratch;
  const fs::path app = scratch.Path() / "app", package = scratch.Path() / "App.zip";
  Write(app / "App.exe", "v1");
  Write(app / "a.dat", "a1");
  Write(app / "own.txt", "the user's own");
  std::vector<TestEntry> entries = {File("App.exe", "v2", kDeflated),
                                    File("a.dat", "a2", kDeflated)};
  for (int i = 0; i < 50; ++i)
    entries.push_back(File("many/f" + std::to_string(i), "x", kDeflated));
  std::ofstream(package, std::ios::binary) << BuildArchive(entries).bytes;
  const Tree before = Snapshot(app);

  update::ApplicationSwap swap;
  swap.application = S(app / "App.exe");
  swap.backup = S(app / "App_old.exe");
  zip::ProgressReporting progress;
  progress.intervalMs = 0;
  c.arm(swap, progress);
  posix::PosixFileSystem real;
  int caught = 0;
  try {
    auto archive = real.OpenArchive(S(package));
    update::ExtractStaged(*archive, real, S(app), u"App", swap, progress).Remove();
  } catch (int thrown) {
    caught = thrown;
  }
  EXPECT_EQ(caught, kThrown);
  const Tree after = Snapshot(app);
  EXPECT_FALSE(HasUpdateFolders(after)) << Differences(after, before);
  if (c.committed) {
    EXPECT_NE(after.at("App.exe").find("bytes v2"), std::string::npos);
    EXPECT_TRUE(after.count("many/f49"));
  } else {
    EXPECT_EQ(after, before) << Differences(after, before);
  }
}

INSTANTIATE_TEST_SUITE_P(Handlers, HandlerFailure, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace updatetest
