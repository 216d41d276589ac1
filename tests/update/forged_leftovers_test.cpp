// Folders that look like an ended update's but are not the updater's, or not whole: whatever
// their journal says, the recovery changes nothing outside the staging and rollback folders,
// and it refuses to let an update run over one that carries the updater's signature.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/posix/zip_file_system.hpp"
#include "rtl/exception.hpp"
#include "support/scratch_directory.hpp"
#include "tree_snapshot.hpp"
#include "update/journal.hpp"
#include "update/recovery.hpp"

namespace updatetest {
namespace {

namespace fs = std::filesystem;

rtl::String S(const fs::path& p) { return rtl::Utf8ToString(p.string()); }

void Write(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// The scratch folder: a sentinel tree above and beside the application folder.
struct Layout {
  fs::path root, app, staging, rollback;
  explicit Layout(const fs::path& r)
      : root(r),
        app(r / "app"),
        staging(app / "App.update.0123456789abcdef"),
        rollback(app / "App.rollback.0123456789abcdef") {
    Write(root / "victim" / "keep.txt", "above");
    Write(root / "beside.txt", "beside");
    Write(app / "App.exe", "v1");
    Write(app / "data" / "own.dat", "the user's own");
    Write(staging / "content" / "x.dat", "staged");
    Write(rollback / "1", "kept");
  }
  update::Identity IdentityOf(const fs::path& p) const {
    posix::PosixFileSystem real;
    return *real.IdentityOf(S(p));
  }
};

using update::Step;
using update::StepKind;

struct Forged {
  const char* name;
  std::function<void(const Layout&)> make;  // writes the journal (and whatever else)
  bool blocks;                              // the recovery refuses to go on: it throws
};

// A journal of the given steps, whole and with a good checksum: only its paths betray it.
std::function<void(const Layout&)> Steps(std::function<std::vector<Step>(const Layout&)> steps) {
  return [steps](const Layout& l) { Write(l.staging / "journal", update::WriteJournal(steps(l))); };
}

// Undoing this step would move the victim into the staging folder.
std::function<void(const Layout&)> PlaceNaming(const char* path) {
  return Steps([path](const Layout& l) {
    return std::vector<Step>{
        {StepKind::Place, rtl::Utf8ToString(path), {}, l.IdentityOf(l.root / "victim")}};
  });
}

const Forged kForged[] = {
    {"parent", PlaceNaming("..\\victim"), true},
    {"parent_inside", PlaceNaming("data\\..\\..\\victim"), true},
    {"slash_parent", PlaceNaming("../victim"), true},
    {"absolute_posix",
     [](const Layout& l) { PlaceNaming(l.root.string().append("/victim").c_str())(l); }, true},
    {"rooted", PlaceNaming("\\victim"), true},
    {"drive", PlaceNaming("C:\\victim"), true},
    {"other_volume", PlaceNaming("D:victim"), true},
    {"share", PlaceNaming("\\\\server\\share\\victim"), true},
    {"stream", PlaceNaming("data:stream"), true},
    {"device", PlaceNaming("data\\NUL.txt"), true},
    {"dot", PlaceNaming(".\\data"), true},
    {"own_folder", PlaceNaming("App.rollback.0123456789abcdef\\x"), true},
    {"keep_out_of_rollback", Steps([](const Layout& l) {
       return std::vector<Step>{
           {StepKind::Keep, u"moved", u"..\\..\\victim", l.IdentityOf(l.root / "victim")}};
     }),
     true},
    // Undoing this step would bring the victim in through a link in the rollback folder.
    {"keep_through_a_linked_rollback_folder",
     [](const Layout& l) {
       fs::create_directory_symlink(l.root / "victim", l.rollback / "2");
       Steps([](const Layout& l) {
         return std::vector<Step>{{StepKind::Keep, u"moved", u"2\\keep.txt",
                                   l.IdentityOf(l.root / "victim" / "keep.txt")}};
       })(l);
     },
     true},
    {"aside_of_another_file", Steps([](const Layout& l) {
       return std::vector<Step>{{StepKind::Aside, S(l.root / "restored.txt"),
                                 S(l.root / "beside.txt"), l.IdentityOf(l.root / "beside.txt")}};
     }),
     true},
    {"damaged_middle",
     [](const Layout& l) {
       Write(l.app / "new.dat", "new");
       std::string text = update::WriteJournal(
           {{StepKind::Place, u"new.dat", {}, l.IdentityOf(l.app / "new.dat")},
            {StepKind::Place, u"App.exe", {}, l.IdentityOf(l.app / "App.exe")}});
       text[text.size() / 2] ^= 0x20;
       Write(l.staging / "journal", text);
     },
     true},
    {"cut_short",
     [](const Layout& l) {
       const std::string text = update::WriteJournal(
           {{StepKind::Place, u"App.exe", {}, l.IdentityOf(l.app / "App.exe")}});
       Write(l.staging / "journal", text.substr(0, text.size() - 3));
     },
     true},
    {"older_version",
     [](const Layout& l) { Write(l.staging / "journal", "kelbrin-update-journal 1\nend\n"); },
     true},
    {"empty_journal", [](const Layout& l) { Write(l.staging / "journal", ""); }, false},
    {"header_prefix", [](const Layout& l) { Write(l.staging / "journal", "kelbrin-upd"); }, false},
    {"someone_elses", [](const Layout& l) { Write(l.staging / "journal", "notes\n"); }, false},
    {"journal_is_a_link",
     [](const Layout& l) {
       Write(l.root / "victim" / "journal", update::WriteJournal({}));
       fs::create_symlink(l.root / "victim" / "journal", l.staging / "journal");
     },
     false},
    {"finished_is_a_link",
     [](const Layout& l) {
       fs::remove(l.rollback / "1");
       Write(l.staging / "journal", update::WriteJournal({}));
       fs::create_symlink(l.root / "beside.txt", l.staging / "finished");
     },
     false},
    // The undo has nothing to do, and its mark is then written where the link stands.
    {"finished_is_a_link_to_be_written",
     [](const Layout& l) {
       Write(l.staging / "journal",
             update::WriteJournal(
                 {{StepKind::Place, u"x.dat", {}, l.IdentityOf(l.staging / "content" / "x.dat")}}));
       fs::create_symlink(l.root / "beside.txt", l.staging / "finished");
     },
     true},
};

class ForgedLeftovers : public testing::TestWithParam<Forged> {};

TEST_P(ForgedLeftovers, NothingOutsideTheUpdatesFoldersChanges) {
  const Forged& f = GetParam();
  test_support::ScratchDirectory scratch;
  const Layout l(scratch.Path());
  f.make(l);
  Tree before = Snapshot(l.root);
  const auto outside = [&l](Tree tree) {
    for (auto it = tree.begin(); it != tree.end();)
      it = it->first.rfind("app/App.", 0) == 0 && it->first != "app/App.exe" ? tree.erase(it)
                                                                             : std::next(it);
    return tree;
  };

  posix::PosixFileSystem real;
  update::ApplicationSwap swap;
  swap.application = S(l.app / "App.exe");
  swap.backup = S(l.app / "App_old.exe");
  std::string failure;
  try {
    update::RecoverInterruptedUpdates(real, S(l.app), u"App", swap);
  } catch (const rtl::Exception& e) {
    failure = rtl::StringToUtf8(e.Message());
  }
  const Tree after = Snapshot(l.root);
  EXPECT_EQ(outside(after), outside(before)) << Differences(outside(after), outside(before));
  if (f.blocks) {
    EXPECT_EQ(failure, "Cannot restore \"" + l.staging.string() +
                           "\". An earlier update there could not be finished or undone");
    // Trusted with nothing: not even its own folders are touched.
    EXPECT_EQ(after, before) << Differences(after, before);
  } else {
    EXPECT_EQ(failure, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Journals, ForgedLeftovers, testing::ValuesIn(kForged),
                         [](const testing::TestParamInfo<Forged>& info) {
                           return info.param.name;
                         });

// A name holding "\" is one name on POSIX: a folder being removed must never read it as a path.
TEST(ForgedLeftovers, ANameWithABackslashIsNeverReadAsAPath) {
  test_support::ScratchDirectory scratch;
  const Layout l(scratch.Path());
  Write(l.staging / "journal", update::WriteJournal({}));
  Write(l.staging / "finished", "");
  fs::create_directories(l.rollback / "a" / "b" / "..\\..\\..\\..\\victim");
  const Tree before = Snapshot(l.root);
  posix::PosixFileSystem real;
  try {
    update::RecoverInterruptedUpdates(real, S(l.app), u"App");
  } catch (const rtl::Exception&) {
  }
  EXPECT_EQ(Snapshot(l.root / "victim"), Tree({{"keep.txt", before.at("victim/keep.txt")}}));
  EXPECT_TRUE(fs::exists(l.root / "victim" / "keep.txt"));
  EXPECT_TRUE(fs::exists(l.root / "beside.txt"));
}

}  // namespace
}  // namespace updatetest
