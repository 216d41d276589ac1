// The staged update, swept: for a table of packages and installed folders, every changing call
// of the update is made to fail in turn (k = 1, 2, ... until the update gets through), and then
// made to end the run there as a kill would. A failure must leave the folder exactly as it was
// (names, bytes, modes, last-write times, links), with nothing of the update's own left; an
// ended run must leave a folder that the next run's recovery turns into the old version or the
// new one, whole.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/posix/zip_file_system.hpp"
#include "support/entries.hpp"
#include "support/faulty_file_system.hpp"
#include "support/scratch_directory.hpp"
#include "tree_snapshot.hpp"
#include "update/recovery.hpp"
#include "update/staged_update.hpp"

namespace updatetest {
namespace {

namespace fs = std::filesystem;
using namespace test_support;
using PosixFaulty = FaultyFileSystem<posix::PosixFileSystem>;

// The packages deflate every entry, as the ones the updater is given do.
std::vector<TestEntry> Deflated(std::vector<TestEntry> entries) {
  for (TestEntry& e : entries) e.method = kDeflated;
  return entries;
}

// An installed file, with a fixed last-write time (to the nanosecond), so that runs compare.
void Put(const fs::path& path, const std::string& content, fs::perms mode = fs::perms(0644)) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
  fs::permissions(path, mode);
  const struct timespec times[2] = {{1700000000, 123456789}, {1700000000, 123456789}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

struct Case {
  const char* name;
  std::function<void(const fs::path& work, const fs::path& other)> installed;
  std::vector<TestEntry> package;
  const char* application;  // below the scratch folder
  const char* failure;      // the text every run fails with; nullptr: the update succeeds
};

const Case kCases[] = {
    {"new_files_only",
     [](const fs::path& w, const fs::path&) { Put(w / "own.txt", "the user's own"); },
     {File("App.exe", "v2"), File("lib/a.dll", "a2"), File("readme.txt", "r2")},
     "appdir/App.exe",
     nullptr},
    {"overwritten_files",
     [](const fs::path& w, const fs::path&) {
       Put(w / "App.exe", "v1");
       Put(w / "data/a.dat", "a1");
       Put(w / "data/own.dat", "own");
     },
     {File("App.exe", "v2"), File("data/a.dat", "a2"), File("data/b.dat", "b2")},
     "appdir/App.exe",
     nullptr},
    {"new_nested_directories",
     [](const fs::path& w, const fs::path&) { Put(w / "App.exe", "v1"); },
     {File("App.exe", "v2"), File("a/b/c/x.txt", "x"), File("a/b/y.txt", "y"), Directory("e"),
      Directory("f/")},
     "appdir/App.exe",
     nullptr},
    {"read_only_and_hidden_replaced",
     [](const fs::path& w, const fs::path&) {
       Put(w / "App.exe", "v1");
       Put(w / "ro.txt", "ro1", fs::perms(0444));
       Put(w / ".hidden", "h1");
     },
     {File("App.exe", "v2"), WithAttributes(File("ro.txt", "ro2"), 0x21),
      WithAttributes(File(".hidden", "h2"), 0x22)},
     "appdir/App.exe",
     nullptr},
    {"link_replaced",
     [](const fs::path& w, const fs::path&) {
       Put(w / "App.exe", "v1");
       Put(w / "lib/v1.dll", "1");
       fs::create_symlink("lib/v1.dll", w / "current");
     },
     {File("App.exe", "v2"), File("lib/v2.dll", "2"), Link("current", "lib/v2.dll")},
     "appdir/App.exe",
     nullptr},
    {"file_over_empty_folder_and_folder_over_file",
     [](const fs::path& w, const fs::path&) {
       Put(w / "App.exe", "v1");
       fs::create_directories(w / "cache");
       Put(w / "logs", "a file");
     },
     {File("App.exe", "v2"), File("cache", "now a file"), File("logs/today.txt", "now a folder")},
     "appdir/App.exe",
     nullptr},
    {"package_without_the_application",
     [](const fs::path& w, const fs::path&) {
       Put(w / "App.exe", "v1");
       Put(w / "data/a.dat", "a1");
     },
     {File("data/a.dat", "a2"), File("data/b.dat", "b2")},
     "appdir/App.exe",
     "Cannot find file \"@/appdir/App.exe\" after unpacking"},
    {"application_outside_the_target",
     [](const fs::path&, const fs::path& o) { Put(o / "App.exe", "v1"); },
     {File("App.exe", "v2"), File("data/a.dat", "a2")},
     "other/App.exe",
     "Cannot find file \"@/other/App.exe\" after unpacking"},
    {"folder_in_a_files_way",
     [](const fs::path& w, const fs::path&) {
       Put(w / "App.exe", "v1");
       Put(w / "plugins/own.dll", "the user's own");
     },
     {File("App.exe", "v2"), File("plugins", "now a file")},
     "appdir/App.exe",
     "Cannot create file \"@/appdir/plugins\". A folder that is not empty is in its place"},
    {"name_of_the_updaters_own",
     [](const fs::path& w, const fs::path&) { Put(w / "App.exe", "v1"); },
     {File("App.exe", "v2"),
      File("app.UPDATE.0123456789abcdef/journal", "kelbrin-update-journal 1\nend\n")},
     "appdir/App.exe",
     "Cannot create file \"@/appdir/app.UPDATE.0123456789abcdef\". The name is the updater's own"},
    {"damaged_third_entry",
     [](const fs::path& w, const fs::path&) { Put(w / "App.exe", "v1"); },
     {File("App.exe", "v2"), File("a.dat", "a2"), Damaged(File("b.dat", "b2")),
      File("c.dat", "c2")},
     "appdir/App.exe",
     "Error reading zip file"},
};

rtl::String S(const fs::path& p) { return rtl::Utf8ToString(p.string()); }

bool HasUpdateFolders(const Tree& tree) {
  for (const auto& [path, d] : tree)
    if (path.find("App.update.") != std::string::npos ||
        path.find("App.rollback.") != std::string::npos)
      return true;
  return false;
}

struct Outcome {
  Tree before, after, recovered;
  std::string error;  // empty: the update succeeded
  bool ended = false;
  unsigned calls = 0;
  std::string faulted;
  unsigned movedAside = 0;
  std::string unrecovered;  // the recovery's failure
};

Outcome RunUpdate(const Case& c, unsigned faultAt, PosixFaulty::Fault fault) {
  ScratchDirectory scratch;
  // The package lies outside the tree that is compared.
  const fs::path root = scratch.Path() / "tree", work = root / "appdir", other = root / "other";
  fs::create_directories(work);
  fs::create_directories(other);
  c.installed(work, other);
  std::ofstream(scratch.Path() / "p.zip", std::ios::binary)
      << BuildArchive(Deflated(c.package)).bytes;

  Outcome out;
  out.before = Snapshot(root);
  PosixFaulty faulty;
  faulty.faultAt = faultAt;
  faulty.fault = fault;
  update::ApplicationSwap swap;
  swap.application = S(root / c.application);
  swap.backup = S(work / "App_old.exe");
  swap.movedAside = [&out] { ++out.movedAside; };
  try {
    auto archive = faulty.OpenArchive(S(scratch.Path() / "p.zip"));
    update::ExtractStaged(*archive, faulty, S(work), u"App", swap).Remove();
  } catch (const rtl::Exception& e) {
    out.error = rtl::StringToUtf8(e.Message());
  } catch (const Ended&) {
  }
  out.ended = faulty.ended;
  out.calls = faulty.calls;
  out.faulted = faulty.faulted;
  out.after = Snapshot(root);
  posix::PosixFileSystem real;
  try {
    update::RecoverInterruptedUpdates(real, S(work), u"App", swap);
  } catch (const rtl::Exception& e) {
    out.unrecovered = rtl::StringToUtf8(e.Message());
  }
  out.recovered = Snapshot(root);
  // Texts name full paths: "@" stands for the scratch folder in the table.
  const std::string at = root.string();
  for (size_t i; (i = out.error.find(at)) != std::string::npos;)
    out.error.replace(i, at.size(), "@");
  return out;
}

class StagedUpdateSweep : public testing::TestWithParam<Case> {};

TEST_P(StagedUpdateSweep, EveryFailureLeavesTheFolderAsItWas) {
  const Case& c = GetParam();
  const Outcome clean = RunUpdate(c, 0, PosixFaulty::Fault::Fail);
  ASSERT_EQ(clean.error, c.failure ? c.failure : "");
  ASSERT_FALSE(HasUpdateFolders(clean.after)) << Differences(clean.after, clean.before);
  if (c.failure) {
    EXPECT_EQ(clean.after, clean.before) << Differences(clean.after, clean.before);
  } else {
    EXPECT_NE(clean.after, clean.before);
  }
  ASSERT_GT(clean.calls, 5u);

  for (unsigned k = 1; k <= clean.calls; ++k) {
    SCOPED_TRACE("fault at call " + std::to_string(k));
    const Outcome o = RunUpdate(c, k, PosixFaulty::Fault::Fail);
    SCOPED_TRACE("which was " + o.faulted);
    if (!o.error.empty()) {
      // Put back before the failure is reported; only a fault in the undo itself leaves the
      // journal for the next run, which then puts it back.
      if (!HasUpdateFolders(o.after)) {
        EXPECT_EQ(o.after, o.before) << Differences(o.after, o.before);
      } else {
        EXPECT_TRUE(c.failure) << "folders left after a failure of an update that can succeed";
      }
      EXPECT_EQ(o.recovered, o.before) << Differences(o.recovered, o.before);
      if (!c.failure && o.faulted != "MoveAside") {
        EXPECT_EQ(o.error, "injected fault");
      }
    } else {
      // Through despite the fault: it hit a removal of the update's own folders (left for the
      // next run) or the silent move aside (no backup then; and an executable that stayed in
      // place satisfies the commit rule even for a package without it).
      if (c.failure) {
        EXPECT_EQ(o.faulted, "MoveAside");
        continue;
      }
      Tree expected = clean.after;
      if (o.faulted == "MoveAside") expected.erase("appdir/App_old.exe");
      EXPECT_EQ(o.recovered, expected) << Differences(o.recovered, expected);
      if (HasUpdateFolders(o.after)) {
        EXPECT_TRUE(o.faulted == "DeleteEntry" || o.faulted == "RemoveEmptyDirectory");
      }
    }
  }
}

TEST_P(StagedUpdateSweep, ARunEndedAnywhereIsFinishedOrUndoneByTheNext) {
  const Case& c = GetParam();
  const Outcome clean = RunUpdate(c, 0, PosixFaulty::Fault::Fail);
  unsigned undone = 0, finished = 0;
  for (unsigned k = 1; k <= clean.calls; ++k) {
    SCOPED_TRACE("ended at call " + std::to_string(k));
    const Outcome o = RunUpdate(c, k, PosixFaulty::Fault::End);
    SCOPED_TRACE("which was " + o.faulted);
    ASSERT_TRUE(o.ended);
    EXPECT_FALSE(HasUpdateFolders(o.recovered)) << Differences(o.recovered, o.before);
    if (o.recovered == o.before) {
      ++undone;
    } else {
      ASSERT_FALSE(c.failure) << Differences(o.recovered, o.before);
      EXPECT_EQ(o.recovered, clean.after) << Differences(o.recovered, clean.after);
      ++finished;
    }
  }
  EXPECT_GT(undone, 0u);
  if (!c.failure) {
    EXPECT_GT(finished, 0u);
  }
}

TEST(StagedUpdate, MovesTheExecutableAsideWithItsPauseAndKeepsTheBackup) {
  const Outcome o = RunUpdate(kCases[1], 0, PosixFaulty::Fault::Fail);
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.movedAside, 1u);
  ASSERT_TRUE(o.after.count("appdir/App_old.exe"));
  EXPECT_NE(o.after.at("appdir/App_old.exe").find("bytes v1"), std::string::npos);
  EXPECT_NE(o.after.at("appdir/App.exe").find("bytes v2"), std::string::npos);
  const Outcome first = RunUpdate(kCases[0], 0, PosixFaulty::Fault::Fail);
  EXPECT_EQ(first.movedAside, 0u);  // nothing to move: no pause
}

INSTANTIATE_TEST_SUITE_P(Packages, StagedUpdateSweep, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace updatetest
