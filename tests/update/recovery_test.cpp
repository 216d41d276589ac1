// The recovery at the start of a run: folders that are the updater's own are removed, anything
// else with a similar name is left alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/posix/zip_file_system.hpp"
#include "support/scratch_directory.hpp"
#include "update/journal.hpp"
#include "update/plan_path.hpp"
#include "update/recovery.hpp"

namespace updatetest {
namespace {

namespace fs = std::filesystem;

struct Leftover {
  const char* name;     // the folder
  const char* journal;  // its journal's content; nullptr: none
  bool withFile;        // a file in it besides
  bool removed;
};

const Leftover kLeftovers[] = {
    {"App.update.0123456789abcdef", nullptr, false, true},    // ended before its journal
    {"App.update.0123456789abcdef", "header", true, true},    // ended during the staging
    {"App.update.0123456789abcdef", "complete", true, true},  // ended during the swap
    {"App.update.0123456789abcdef", nullptr, true, false},    // no journal: not ours
    {"App.update.0123456789abcdef", "someone else's", true, false},
    {"App.update.0123456789ABCDEF", "header", true, false},  // digits we never write
    {"App.update.0123456789abcde", "header", true, false},
    {"Other.update.0123456789abcdef", "header", true, false},  // another package's
    {"App.updates.0123456789abcdef", "header", true, false},
};

class Recovery : public testing::TestWithParam<Leftover> {};

TEST_P(Recovery, RemovesOnlyItsOwnFolders) {
  const Leftover& l = GetParam();
  test_support::ScratchDirectory scratch;
  const fs::path folder = scratch.Path() / l.name;
  fs::create_directories(folder);
  std::ofstream(scratch.Path() / "App.exe") << "v1";
  if (l.journal) {
    std::string text = l.journal;
    if (text == "header") text = update::WriteJournal({});
    if (text == "complete") text = update::WriteJournal({});
    std::ofstream(folder / "journal") << text;
  }
  if (l.withFile) {
    fs::create_directories(folder / "content");
    std::ofstream(folder / "content" / "x") << "x";
  }
  posix::PosixFileSystem real;
  update::RecoverInterruptedUpdates(real, rtl::Utf8ToString(scratch.Path().string()), u"App");
  EXPECT_EQ(!fs::exists(folder), l.removed);
  EXPECT_TRUE(fs::exists(scratch.Path() / "App.exe"));
}

TEST(Recovery, LeavesALinkWithAStagingNameAndWhatItLeadsTo) {
  test_support::ScratchDirectory scratch;
  fs::create_directories(scratch.Path() / "elsewhere");
  std::ofstream(scratch.Path() / "elsewhere" / "journal") << update::WriteJournal({});
  fs::create_directory_symlink("elsewhere", scratch.Path() / "App.update.0123456789abcdef");
  posix::PosixFileSystem real;
  update::RecoverInterruptedUpdates(real, rtl::Utf8ToString(scratch.Path().string()), u"App");
  EXPECT_TRUE(fs::is_symlink(scratch.Path() / "App.update.0123456789abcdef"));
  EXPECT_TRUE(fs::exists(scratch.Path() / "elsewhere" / "journal"));
}

INSTANTIATE_TEST_SUITE_P(Leftovers, Recovery, testing::ValuesIn(kLeftovers));

// A swap ended half way puts each kept entry back from where the journal says: below a folder
// of the rollback folder, or at its top as earlier runs kept them.
TEST(Recovery, PutsBackWhatWasKeptInTheRollbackFolderOrBelowOneOfItsFolders) {
  for (const char16_t* kept : {u"1", u"1\\1", u"3\\2001"}) {
    SCOPED_TRACE(rtl::StringToUtf8(kept));
    test_support::ScratchDirectory scratch;
    const fs::path app = scratch.Path() / "app";
    const fs::path staging = app / "App.update.0123456789abcdef";
    const fs::path rollback = app / "App.rollback.0123456789abcdef";
    const rtl::String folder(update::RollbackFolderOf(kept));
    const std::string name =
        rtl::StringToUtf8(rtl::String(kept).substr(folder.empty() ? 0 : folder.size() + 1));
    const fs::path keptPath =
        (folder.empty() ? rollback : rollback / rtl::StringToUtf8(folder)) / name;
    fs::create_directories(keptPath.parent_path());
    fs::create_directories(staging / "content");
    std::ofstream(keptPath) << "old.dat of v1";
    posix::PosixFileSystem real;
    const update::Identity moved = *real.IdentityOf(rtl::Utf8ToString(keptPath.string()));
    std::ofstream(staging / "journal")
        << update::WriteJournal({{update::StepKind::Keep, u"old.dat", kept, moved}});
    update::RecoverInterruptedUpdates(real, rtl::Utf8ToString(app.string()), u"App");
    std::ifstream restored(app / "old.dat");
    std::string text((std::istreambuf_iterator<char>(restored)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "old.dat of v1");
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_FALSE(fs::exists(rollback));
  }
}

}  // namespace
}  // namespace updatetest
