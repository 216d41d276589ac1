// The swap's harder outcomes: an undo that cannot finish, a journal that no longer matches the
// folder, a run started under another case of the name, a link where the package has a
// folder, the pause after the swap, and a swap finished at once from inside the messages.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "platform/posix/native_path.hpp"
#include "platform/posix/zip_file_system.hpp"
#include "rtl/exception.hpp"
#include "support/entries.hpp"
#include "support/faulty_file_system.hpp"
#include "support/scratch_directory.hpp"
#include "support/zip_writer.hpp"
#include "tree_snapshot.hpp"
#include "update/recovery.hpp"
#include "update/staged_update.hpp"

namespace updatetest {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

rtl::String S(const fs::path& p) { return rtl::Utf8ToString(p.string()); }

void Write(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Renames that another program's handle refuses, as the test says.
class HeldFiles : public posix::PosixFileSystem {
 public:
  // Asked before each rename; while it is unset, every rename goes through.
  std::function<bool(const rtl::String& from, const rtl::String& to)> held;
  // The longest retry time that came with a refused rename; renames that go through are not
  // counted.
  std::chrono::milliseconds longestPatience{0};

  void Rename(const rtl::String& from, const rtl::String& to, const rtl::String& named,
              const update::RenamePatience& patience = {}) override {
    if (held && held(from, to)) {
      // The patience is only noted and the refusal comes at once, so a test can check for a long
      // wait without sitting through it.
      longestPatience = std::max(longestPatience, patience.retryFor);
      // The text gives the path in `named`, not `from` or `to`, so a failed move back is also
      // reported under the name the caller chose.
      throw rtl::Exception(u"Cannot create file \"" +
                               rtl::Utf8ToString(posix::NativePath(named).value()) +
                               u"\". Sharing violation",
                           rtl::ErrorKind::CannotCreate);
    }
    posix::PosixFileSystem::Rename(from, to, named, patience);
  }
};

bool EndsWith(const rtl::String& s, const char16_t* tail) {
  const rtl::String t = tail;
  // The length is compared first because the subtraction is unsigned and would wrap for a string
  // shorter than the tail.
  return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

bool HasUpdateFolders(const fs::path& dir) {
  // Only the top level of the folder is read, so update folders deeper down would not be seen.
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.find(".update.") != std::string::npos || name.find(".rollback.") != std::string::npos)
      return true;
  }
  return false;
}

struct Installed {
  // Must stay above the two paths: members are initialised in the order they are declared, and
  // both paths start from this folder.
  ScratchDirectory scratch;
  fs::path app = scratch.Path() / "app";
  fs::path package = scratch.Path() / "App.zip";
  update::ApplicationSwap swap;

  Installed() {
    Write(app / "App.exe", "v1");
    Write(app / "a.dat", "a1");
    Write(app / "b.dat", "b1");
    // No package in these tests has this file, so it must come through each update unchanged.
    Write(app / "own.txt", "the user's own");
    swap.application = S(app / "App.exe");
    swap.backup = S(app / "App_old.exe");
  }
  void Package(const std::vector<TestEntry>& entries) {
    std::ofstream(package, std::ios::binary) << BuildArchive(entries).bytes;
  }
  // The update's failure text; empty when it succeeded.
  std::string Update(update::IUpdateFileSystem& fs, const rtl::String& base = u"App") {
    // Only an rtl::Exception becomes text; anything else thrown leaves this method. The parameter
    // hides the namespace alias `fs` in here.
    try {
      auto archive = fs.OpenArchive(S(package));
      update::ExtractStaged(*archive, fs, S(app), base, swap).Remove();
    } catch (const rtl::Exception& e) {
      return rtl::StringToUtf8(e.Message());
    }
    return "";
  }
  std::string Recover(update::IUpdateFileSystem& fs, const rtl::String& base = u"App") {
    try {
      // It gets the same swap as the update, so both speak of the same executable and backup. An
      // empty result means only that nothing was thrown, so tests look at the folder as well.
      update::RecoverInterruptedUpdates(fs, S(app), base, swap);
    } catch (const rtl::Exception& e) {
      return rtl::StringToUtf8(e.Message());
    }
    return "";
  }
  std::string At(const std::string& rel) const { return (app / rel).string(); }
};

// The order matters: the tests count on a.dat being in place before the swap reaches b.dat.
const std::vector<TestEntry> kV2 = {File("App.exe", "v2", kDeflated),
                                    File("a.dat", "a2", kDeflated), File("b.dat", "b2", kDeflated)};

TEST(SwapOutcomes, AnUndoThatCannotFinishSaysSoAndTheNextRunFinishesIt) {
  Installed in;
  in.Package(kV2);
  const Tree before = Snapshot(in.app);
  HeldFiles fs;
  // b.dat is held the moment the swap reaches it, and a.dat, already in place, cannot be moved
  // back: both by another program.
  fs.held = [](const rtl::String& from, const rtl::String& to) {
    // The first half refuses to move b.dat out of the staged content into the folder, which starts
    // the undo; the second refuses to move a.dat back into the content, which stops it. The tails
    // mix separators because S() keeps the slashes of the scratch path and the updater adds a
    // backslash.
    return (EndsWith(to, u"/app\\b.dat") && from.find(u"content") != rtl::String::npos) ||
           (EndsWith(from, u"/app\\a.dat") && to.find(u"content") != rtl::String::npos);
  };
  const std::string error = in.Update(fs);
  // The failure that stopped the swap comes first and the one that stopped the undo second, each
  // with its own file.
  EXPECT_EQ(error, "Cannot create file \"" + in.At("b.dat") +
                       "\". Sharing violation. The previous version could not be restored: Cannot "
                       "create file \"" +
                       in.At("a.dat") +
                       "\". Sharing violation; the next update will finish restoring it");
  EXPECT_GE(fs.longestPatience, std::chrono::milliseconds(30000));
  EXPECT_TRUE(HasUpdateFolders(in.app)) << "the journal must stay for the next run";

  // The next run, the file no longer held: it finishes the restore before anything else.
  posix::PosixFileSystem free;
  EXPECT_EQ(in.Recover(free), "");
  EXPECT_EQ(Snapshot(in.app), before) << Differences(Snapshot(in.app), before);
  EXPECT_EQ(in.Update(free), "");
  EXPECT_FALSE(HasUpdateFolders(in.app));
}

// A run ended at its k-th changing call, as a kill would: the call's name, or nothing when the
// run got past its last call.
std::optional<std::string> EndAt(Installed& in, unsigned k) {
  FaultyFileSystem<posix::PosixFileSystem> f;
  f.fault = FaultyFileSystem<posix::PosixFileSystem>::Fault::End;
  // Calls count from 1. With k past the last call no fault is met, `ended` stays false and the
  // update has run to its end.
  f.faultAt = k;
  try {
    auto archive = f.OpenArchive(S(in.package));
    update::ExtractStaged(*archive, f, S(in.app), u"App", in.swap).Remove();
  } catch (const Ended&) {
  }
  if (!f.ended) return std::nullopt;
  return f.faulted;
}

bool Holds(const fs::path& file, const std::string& bytes) {
  std::ifstream in(file, std::ios::binary);
  // A missing file gives false, not an error, and the whole content must match, not just its
  // start.
  return fs::is_regular_file(file) && std::string(std::istreambuf_iterator<char>(in), {}) == bytes;
}

TEST(SwapOutcomes, AJournalThatNoLongerMatchesIsNotReplayedAndBlocksTheNextUpdate) {
  // Looks for the first k that ends the run between the two files. Each round needs a fresh
  // installation because the ended run has already changed the last one.
  for (unsigned k = 1;; ++k) {
    Installed in;
    in.Package(kV2);
    ASSERT_TRUE(EndAt(in, k)) << "no call of the swap left a.dat new and b.dat old";
    if (!Holds(in.app / "a.dat", "a2") || !Holds(in.app / "b.dat", "b1")) continue;
    SCOPED_TRACE("ended at call " + std::to_string(k));
    // What a later update did meanwhile: a.dat is another file now.
    fs::remove(in.app / "a.dat");
    // "a3" is as long as "a2", so the size alone cannot show that this is another file.
    Write(in.app / "a.dat", "a3");
    const Tree mixed = Snapshot(in.scratch.Path());
    posix::PosixFileSystem real;
    const std::string recovered = in.Recover(real);
    EXPECT_NE(recovered.find("An earlier update there could not be finished or undone"),
              std::string::npos)
        << recovered;
    EXPECT_TRUE(Holds(in.app / "a.dat", "a3")) << "a file the step never moved was moved";
    // No update runs over it.
    const Tree blocked = Snapshot(in.scratch.Path());
    // The same text as from the recovery shows that the update stops on the old journal and not on
    // a failure of its own.
    EXPECT_EQ(in.Update(real), recovered);
    EXPECT_EQ(Snapshot(in.scratch.Path()), blocked)
        << Differences(Snapshot(in.scratch.Path()), blocked);
    return;
  }
}

TEST(SwapOutcomes, ARunUnderAnotherCaseOfTheNameRecoversTheEndedOne) {
  for (unsigned k = 1; k < 400; ++k) {
    Installed in;
    in.Package(kV2);
    const Tree before = Snapshot(in.app);
    const std::optional<std::string> ended = EndAt(in, k);
    if (!ended) return;  // past the last call
    // Only runs that ended at a rename are checked, and for each of them the old version is
    // expected back.
    if (*ended != "Rename") continue;
    SCOPED_TRACE("ended at call " + std::to_string(k));
    posix::PosixFileSystem real;
    EXPECT_EQ(in.Recover(real, u"APP"), "");
    EXPECT_FALSE(HasUpdateFolders(in.app));
    EXPECT_EQ(Snapshot(in.app), before) << Differences(Snapshot(in.app), before);
  }
}

TEST(SwapOutcomes, ALinkWhereThePackageHasAFolderFailsTheUpdateUntouched) {
  // One link stays inside the installed folder and the other leaves it. Both are read from the
  // folder that holds the link, so "../outside" is the one next to `app`.
  for (const char* leadsTo : {"userdata", "../outside"}) {
    SCOPED_TRACE(leadsTo);
    Installed in;
    Write(in.app / "userdata" / "settings.ini", "the user's");
    Write(in.scratch.Path() / "outside" / "settings.ini", "elsewhere");
    fs::create_directory_symlink(leadsTo, in.app / "data");
    in.Package({File("App.exe", "v2"), File("data/defaults.ini", "new")});
    // The whole scratch folder is compared, as a write through the second link would land outside
    // `app`.
    const Tree before = Snapshot(in.scratch.Path());
    posix::PosixFileSystem real;
    EXPECT_EQ(in.Update(real),
              "Cannot create directory \"" + in.At("data") + "\". A link is in its place");
    const Tree after = Snapshot(in.scratch.Path());
    EXPECT_EQ(after, before) << Differences(after, before);
  }
}

TEST(SwapOutcomes, TheLockFileIsNoEntryOfAPackage) {
  Installed in;
  // The capitals show that the name is matched without regard to case.
  in.Package({File("App.exe", "v2"), File("KELBRIN-UPDATE.LOCK", "x")});
  const Tree before = Snapshot(in.app);
  posix::PosixFileSystem real;
  EXPECT_EQ(in.Update(real), "Cannot create file \"" + in.At("KELBRIN-UPDATE.LOCK") +
                                 "\". The name is the updater's own");
  EXPECT_EQ(Snapshot(in.app), before);
}

TEST(SwapOutcomes, ThePauseComesOnceTheSwapIsDoneAndCommitted) {
  Installed in;
  in.Package(kV2);
  bool paused = false;
  in.swap.movedAside = [&] {
    paused = true;
    // b.dat is the last entry of the package, so its new bytes show that the swap got to its end.
    EXPECT_NE(Snapshot(in.app).at("b.dat").find("bytes b2"), std::string::npos);
    // Stays false when no staging folder is found, so the pause must also come before that folder
    // is removed.
    bool finished = false;
    for (const auto& e : fs::directory_iterator(in.app))
      if (e.path().filename().string().find(".update.") != std::string::npos)
        finished = fs::is_regular_file(e.path() / "finished");
    EXPECT_TRUE(finished) << "the pause came before the commit";
  };
  posix::PosixFileSystem real;
  EXPECT_EQ(in.Update(real), "");
  // Without this, a handler that is never called would skip the checks inside it and the test
  // would still pass.
  EXPECT_TRUE(paused);
}

TEST(SwapOutcomes, MessagesRunDuringTheSwapAndItCanBeFinishedAtOnceFromThem) {
  for (bool finishEarly : {false, true}) {
    SCOPED_TRACE(finishEarly ? "finished from the messages" : "run to its end");
    Installed in;
    std::vector<TestEntry> entries = kV2;
    // The many small files make the swap long enough for messages to run while it is under way.
    for (int i = 0; i < 200; ++i) entries.push_back(File("many/f" + std::to_string(i), "x"));
    in.Package(entries);
    std::function<void()> finishNow;
    unsigned announcements = 0, idles = 0, idlesAfterFinish = 0;
    bool finished = false;
    in.swap.swapping = [&](const std::function<void()>& f) {
      ++announcements;
      // Set when the swap begins and emptied when it ends, so whether it holds a function tells
      // the idle handler if a swap is running.
      finishNow = f;
    };
    in.swap.idle = [&] {
      // Idle calls can also come outside the swap, and those are not counted.
      if (finishNow) ++idles;
      if (finished) ++idlesAfterFinish;
      if (finishEarly && finishNow && !finished) {
        // Set before the call, so that an idle call made from within finishNow() does not start it
        // a second time.
        finished = true;
        finishNow();
      }
    };
    posix::PosixFileSystem real;
    EXPECT_EQ(in.Update(real), "");
    // One announcement for the start and one for the end, also when the swap is finished early.
    EXPECT_EQ(announcements, 2u);
    EXPECT_FALSE(finishNow) << "the end of the swap is announced";
    EXPECT_GE(idles, 1u);
    EXPECT_EQ(Snapshot(in.app).at("b.dat").find("bytes b2") != std::string::npos, true);
    // The last of the added files must be there too: finishing at once still places everything.
    EXPECT_TRUE(fs::exists(in.app / "many" / "f199"));
    if (finishEarly) {
      EXPECT_TRUE(finished);
    }
  }
}

}  // namespace
}  // namespace updatetest
