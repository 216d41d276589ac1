// The staged update on the Win32 file system, swept as natively: every changing call made to
// fail in turn, then made to end the run there. A failure leaves every file's bytes,
// attributes (read-only, hidden, system, archive) and last-write time as they were; an ended
// run is finished or undone by the next run's recovery. And the staging folder is hidden.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <string>

#include "platform/win32/zip_file_system.hpp"
#include "rtl/exception.hpp"
#include "rtl/wide.hpp"
#include "support/entries.hpp"
#include "support/faulty_file_system.hpp"
#include "support/scratch_directory.hpp"
#include "support/win32/files.hpp"
#include "update/journal.hpp"
#include "update/recovery.hpp"
#include "update/staged_update.hpp"

namespace {

using namespace test_support;
using Faulty = FaultyFileSystem<win32::Win32FileSystem>;
using Tree = std::map<rtl::String, std::string>;

// Bits outside this mask, such as FILE_ATTRIBUTE_NORMAL or the content indexing flag, are dropped
// before snapshots are compared and so cannot make two of them differ.
constexpr DWORD kCompared = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                            FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                            FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;

// An installed file with a fixed last-write time and the given attributes.
void Put(const rtl::String& path, const std::string& content,
         DWORD attributes = FILE_ATTRIBUTE_ARCHIVE) {
  // Just the last folder of the path is created, so the one above it must exist already; a folder
  // that is there stays as it is.
  const size_t slash = path.rfind(u'\\');
  ::CreateDirectoryW(rtl::W(path.substr(0, slash)), nullptr);
  ASSERT_TRUE(WriteBytes(path, content));
  win32::FileHandle file(
      ::CreateFileW(rtl::W(path), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  // Set after the content, since writing stamps the file with the current time. The sweeps compare
  // snapshots of separate runs, so an installed file needs the same time in each.
  FILETIME fixed{0x12345678, 0x01D80000};
  ::SetFileTime(file.get(), &fixed, nullptr, &fixed);
  file.reset();
  ::SetFileAttributesW(rtl::W(path), attributes);
}

// Adds an entry for each file and folder below `dir`, keyed by its path relative to the root, so
// that trees from different scratch directories can be compared.
void Walk(const rtl::String& dir, const rtl::String& prefix, Tree& tree) {
  WIN32_FIND_DATAW found;
  win32::FindHandle find(::FindFirstFileW(rtl::W(dir + u"\\*"), &found));
  if (!find) return;
  do {
    const rtl::String name = rtl::FromW(found.cFileName);
    if (name == u"." || name == u"..") continue;
    const rtl::String path = dir + u"\\" + name;
    const DWORD a = found.dwFileAttributes & kCompared;
    // A file left by Put with "v1" reads "attributes 32 time 30932992.305419896 bytes v1". Folders
    // get their attributes alone, because their times change whenever something is made or removed
    // inside them.
    std::string d = "attributes " + std::to_string(a);
    if (a & FILE_ATTRIBUTE_DIRECTORY) {
      Walk(path, prefix + name + u"\\", tree);
    } else {
      d += " time " + std::to_string(found.ftLastWriteTime.dwHighDateTime) + "." +
           std::to_string(found.ftLastWriteTime.dwLowDateTime) + " bytes " + ReadBytes(path);
    }
    tree[prefix + name] = d;
  } while (::FindNextFileW(find.get(), &found));
}

Tree Snapshot(const rtl::String& root) {
  Tree tree;
  Walk(root, u"", tree);
  return tree;
}

// Describes how `a` departs from `b`: entries that `b` lacks or holds differently are shown with
// the value from `a`, and those found in `b` alone are called missing. The cut at 50 leaves six
// characters of content for a file with the time Put sets.
std::string Differences(const Tree& a, const Tree& b) {
  std::string out;
  for (const auto& [k, v] : a)
    if (!b.count(k) || b.at(k) != v)
      out += "  " + rtl::StringToUtf8(k) + ": " + v.substr(0, 50) + "\n";
  for (const auto& [k, v] : b)
    if (!a.count(k)) out += "  missing " + rtl::StringToUtf8(k) + "\n";
  return out;
}

// Looks for the names anywhere in the path, so anything inside a staging or rollback folder counts
// as well. "App" is the name that the tests give to the update.
bool HasUpdateFolders(const Tree& tree) {
  for (const auto& [path, d] : tree)
    if (path.find(u"App.update.") != rtl::String::npos ||
        path.find(u"App.rollback.") != rtl::String::npos)
      return true;
  return false;
}

// `installed` fills the empty work folder before the update; `succeeds` tells whether a run
// without a fault ends without an error.
struct Case {
  const char* name;
  void (*installed)(const rtl::String& work);
  std::vector<TestEntry> package;
  bool succeeds;
};

const Case kCases[] = {
    {"overwritten_files",
     [](const rtl::String& w) {
       Put(w + u"\\App.exe", "v1");
       Put(w + u"\\data\\a.dat", "a1");
     },
     {File("App.exe", "v2"), File("data/a.dat", "a2"), File("data/b.dat", "b2"),
      File("new/x.dat", "x")},
     true},
    {"read_only_hidden_and_system_replaced",
     [](const rtl::String& w) {
       Put(w + u"\\App.exe", "v1");
       Put(w + u"\\ro.txt", "ro1", FILE_ATTRIBUTE_READONLY);
       Put(w + u"\\hid.txt", "h1", FILE_ATTRIBUTE_HIDDEN);
       // The package gives these three files 0x21, 0x22 and 0x24: the archive bit together with
       // read-only, hidden or system. Here the installed sys.txt is hidden too, so its attributes
       // differ from the packaged ones.
       Put(w + u"\\sys.txt", "s1", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN);
     },
     {File("App.exe", "v2"), WithAttributes(File("ro.txt", "ro2"), 0x21),
      WithAttributes(File("hid.txt", "h2"), 0x22), WithAttributes(File("sys.txt", "s2"), 0x24)},
     true},
    {"package_without_the_application",
     [](const rtl::String& w) {
       // The package has no App.exe, so the update is expected to fail even without a fault and to
       // put everything back.
       Put(w + u"\\App.exe", "v1");
       Put(w + u"\\ro.txt", "ro1", FILE_ATTRIBUTE_READONLY);
     },
     {WithAttributes(File("ro.txt", "ro2"), 0x21), File("data/a.dat", "a2")},
     false},
};

// `before` is the installed tree, `after` the one the update left and `recovered` the one after
// the next run's recovery. `stagingAttributes` keeps its invalid value unless beforeSwap ran and
// found a staging folder.
struct Outcome {
  Tree before, after, recovered;
  std::string error;
  bool ended = false;
  unsigned calls = 0;
  std::string faulted;
  DWORD stagingAttributes = INVALID_FILE_ATTRIBUTES;
};

// Runs one update in a scratch directory of its own, so no run sees what another left. The
// changing calls are numbered from 1, and a `faultAt` of 0 asks for no fault.
Outcome RunUpdate(const Case& c, unsigned faultAt, Faulty::Fault fault) {
  ScratchDirectory scratch;
  const rtl::String work = scratch / u"work";
  ::CreateDirectoryW(rtl::W(work), nullptr);
  c.installed(work);
  EXPECT_TRUE(WriteBytes(scratch / u"p.zip", BuildArchive(c.package).bytes));
  Outcome out;
  out.before = Snapshot(work);
  Faulty faulty;
  faulty.faultAt = faultAt;
  faulty.fault = fault;
  update::ApplicationSwap swap;
  swap.application = work + u"\\App.exe";
  swap.backup = work + u"\\App_old.exe";
  // A finished run leaves no staging folder behind, so its attributes have to be read while the
  // update is still under way.
  swap.beforeSwap = [&] {
    WIN32_FIND_DATAW found;
    win32::FindHandle find(::FindFirstFileW(rtl::W(work + u"\\App.update.*"), &found));
    if (find) out.stagingAttributes = found.dwFileAttributes;
  };
  try {
    auto archive = faulty.OpenArchive(scratch / u"p.zip");
    // Remove is called inside the try as well, so a failure in it is recorded in the same way as
    // one of the extraction.
    update::ExtractStaged(*archive, faulty, work, u"App", swap).Remove();
  } catch (const rtl::Exception& e) {
    out.error = rtl::StringToUtf8(e.Message());
  } catch (const Ended&) {
  }
  // A run stopped by Ended leaves `error` empty, just as a successful one does; this flag tells
  // them apart.
  out.ended = faulty.ended;
  out.calls = faulty.calls;
  out.faulted = faulty.faulted;
  // Taken ahead of the recovery, which may change the folder again.
  out.after = Snapshot(work);
  // The recovery works on a plain file system, so the fault strikes the update alone.
  win32::Win32FileSystem real;
  try {
    // Given the run's executable, as the program gives it, so that an "aside" step is its own.
    update::RecoverInterruptedUpdates(real, work, u"App", swap);
  } catch (const rtl::Exception& e) {
    ADD_FAILURE() << "not recovered: " << e.what();
  }
  out.recovered = Snapshot(work);
  return out;
}

class Win32StagedUpdateSweep : public testing::TestWithParam<Case> {};

TEST_P(Win32StagedUpdateSweep, EveryFailureLeavesTheFolderAsItWas) {
  const Case& c = GetParam();
  // The run without a fault gives the number of calls to sweep and the tree that a successful
  // update must produce.
  const Outcome clean = RunUpdate(c, 0, Faulty::Fault::Fail);
  ASSERT_EQ(clean.error.empty(), c.succeeds) << clean.error;
  ASSERT_FALSE(HasUpdateFolders(clean.after));
  ASSERT_NE(clean.stagingAttributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(clean.stagingAttributes & FILE_ATTRIBUTE_HIDDEN);
  if (!c.succeeds) {
    EXPECT_EQ(clean.after, clean.before) << Differences(clean.after, clean.before);
  }
  // If the clean run made 40 calls, 40 more runs follow, each failing at a different one.
  for (unsigned k = 1; k <= clean.calls; ++k) {
    SCOPED_TRACE("fault at call " + std::to_string(k));
    const Outcome o = RunUpdate(c, k, Faulty::Fault::Fail);
    SCOPED_TRACE("which was " + o.faulted);
    if (!o.error.empty()) {
      // With no update folders left, the undo is complete and the tree must match at once.
      // Leftovers are accepted just for the package that fails by itself, where the fault can
      // strike during the undo; the recovery then has to restore the tree.
      if (!HasUpdateFolders(o.after)) {
        EXPECT_EQ(o.after, o.before) << Differences(o.after, o.before);
      } else {
        EXPECT_FALSE(c.succeeds);
      }
      EXPECT_EQ(o.recovered, o.before) << Differences(o.recovered, o.before);
    } else if (c.succeeds) {
      Tree expected = clean.after;
      // A failed MoveAside does not stop the update, but it leaves no App_old.exe, so that file is
      // taken out of the expected tree.
      if (o.faulted == "MoveAside") expected.erase(u"App_old.exe");
      EXPECT_EQ(o.recovered, expected) << Differences(o.recovered, expected);
    } else {
      // For the package that should fail, a run without an error is accepted only if MoveAside was
      // the call that failed.
      EXPECT_EQ(o.faulted, "MoveAside");
    }
  }
}

TEST_P(Win32StagedUpdateSweep, ARunEndedAnywhereIsFinishedOrUndoneByTheNext) {
  const Case& c = GetParam();
  const Outcome clean = RunUpdate(c, 0, Faulty::Fault::Fail);
  for (unsigned k = 1; k <= clean.calls; ++k) {
    SCOPED_TRACE("ended at call " + std::to_string(k));
    const Outcome o = RunUpdate(c, k, Faulty::Fault::End);
    SCOPED_TRACE("which was " + o.faulted);
    // Every call counted in the clean run must be reached again and end the run there; otherwise
    // the sweep would test nothing at this number.
    ASSERT_TRUE(o.ended);
    EXPECT_FALSE(HasUpdateFolders(o.recovered));
    // Two results are allowed: the old tree exactly, or the clean run's tree exactly. A mixture of
    // both fails, and for a package that cannot succeed the old tree is the only one accepted.
    if (o.recovered != o.before) {
      ASSERT_TRUE(c.succeeds) << Differences(o.recovered, o.before);
      EXPECT_EQ(o.recovered, clean.after) << Differences(o.recovered, clean.after);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Packages, Win32StagedUpdateSweep, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// Journals whose steps name paths outside the folder, as a forger would write them: the
// recovery moves nothing of them and stops the update.
struct ForgedPath {
  const char* name;
  const char16_t* path;  // "@" stands for the folder beside the application's
};

// Not all of these lead out of the folder. "a.dat:stream" names a stream of a file inside it,
// COM1.dat is a device name in any folder, and Windows drops the last dot of "victim.".
// "D:victim", without a backslash, is relative to the current directory on drive D.
const ForgedPath kForgedPaths[] = {
    {"parent", u"..\\victim"},     {"absolute", u"@\\victim"},      {"other_volume", u"D:victim"},
    {"rooted", u"\\victim"},       {"share", u"\\\\server\\share"}, {"stream", u"a.dat:stream"},
    {"device", u"data\\COM1.dat"}, {"trailing_dot", u"victim."},
};

class Win32ForgedJournal : public testing::TestWithParam<ForgedPath> {};

TEST_P(Win32ForgedJournal, MovesNothingAndStopsTheUpdate) {
  ScratchDirectory scratch;
  const rtl::String work = scratch / u"work", outside = scratch / u"outside";
  ::CreateDirectoryW(rtl::W(work), nullptr);
  ::CreateDirectoryW(rtl::W(outside), nullptr);
  Put(work + u"\\App.exe", "v1");
  Put(outside + u"\\victim\\keep.txt", "above");
  win32::Win32FileSystem real;
  rtl::String path = GetParam().path;
  // "@\victim" loses its first character and becomes the full path of the real folder outside.
  if (path[0] == u'@') path = outside + path.substr(1);
  // The staging and rollback folders share one suffix and the journal lies in the staging folder,
  // which together look like what an interrupted update leaves behind.
  const rtl::String staging = work + u"\\App.update.0123456789abcdef";
  ::CreateDirectoryW(rtl::W(staging), nullptr);
  ::CreateDirectoryW(rtl::W(staging + u"\\content"), nullptr);
  ::CreateDirectoryW(rtl::W(work + u"\\App.rollback.0123456789abcdef"), nullptr);
  // The step carries the real identity of the outside folder, so a wrong identity cannot be the
  // reason for refusing it; the path alone has to be.
  const auto victim = real.IdentityOf(outside + u"\\victim");
  ASSERT_TRUE(victim);
  ASSERT_TRUE(WriteBytes(staging + u"\\journal",
                         update::WriteJournal({{update::StepKind::Place, path, {}, *victim}})));
  // Covers the whole scratch directory and not just the work folder, so that a move into or out of
  // `outside` would show.
  const Tree before = Snapshot(scratch.Text());

  update::ApplicationSwap swap;
  swap.application = work + u"\\App.exe";
  swap.backup = work + u"\\App_old.exe";
  std::string error;
  try {
    update::RecoverInterruptedUpdates(real, work, u"App", swap);
  } catch (const rtl::Exception& e) {
    error = rtl::StringToUtf8(e.Message());
  }
  EXPECT_NE(error.find("An earlier update there could not be finished or undone"),
            std::string::npos)
      << error;
  EXPECT_EQ(Snapshot(scratch.Text()), before) << Differences(Snapshot(scratch.Text()), before);
}

INSTANTIATE_TEST_SUITE_P(Paths, Win32ForgedJournal, testing::ValuesIn(kForgedPaths),
                         [](const testing::TestParamInfo<ForgedPath>& info) {
                           return info.param.name;
                         });

// A file held by another program the moment the swap fails on another: the undo waits for it,
// then says that the previous version could not be restored, and the next run restores it.
TEST(Win32StagedUpdate, AnUndoHeldUpByAnotherProgramSaysSoAndTheNextRunRestores) {
  ScratchDirectory scratch;
  const rtl::String work = scratch / u"work";
  ::CreateDirectoryW(rtl::W(work), nullptr);
  Put(work + u"\\App.exe", "v1");
  Put(work + u"\\a.dat", "a1");
  Put(work + u"\\b.dat", "b1");
  EXPECT_TRUE(WriteBytes(
      scratch / u"p.zip",
      BuildArchive({File("App.exe", "v2"), File("a.dat", "a2"), File("b.dat", "b2")}).bytes));
  const Tree before = Snapshot(work);
  // b.dat is held from the start, so its step fails; the new a.dat is held as soon as it is in
  // place, so that its undo cannot move it.
  win32::FileHandle heldB(::CreateFileW(rtl::W(work + u"\\b.dat"), GENERIC_READ, 0, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
  // Opened with no sharing, the handle keeps others from renaming or deleting b.dat for as long as
  // it is open.
  ASSERT_TRUE(heldB);
  win32::FileHandle heldA;
  update::ApplicationSwap swap;
  swap.application = work + u"\\App.exe";
  swap.backup = work + u"\\App_old.exe";
  unsigned idles = 0;
  bool holding = true;
  // Runs while the update waits for b.dat, which is the moment when the new a.dat can be caught in
  // place. This relies on a.dat being placed before b.dat is tried. Once `heldA` is open, the
  // callback only counts.
  swap.idle = [&] {
    ++idles;
    if (holding && !heldA && ReadBytes(work + u"\\a.dat") == "a2")
      heldA.reset(::CreateFileW(rtl::W(work + u"\\a.dat"), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                0, nullptr));
  };
  win32::Win32FileSystem real;
  std::string error;
  // Started before the extraction, so the time checked below includes the wait for b.dat as well
  // as that of the undo.
  const ULONGLONG start = ::GetTickCount64();
  try {
    auto archive = real.OpenArchive(scratch / u"p.zip");
    update::ExtractStaged(*archive, real, work, u"App", swap).Remove();
  } catch (const rtl::Exception& e) {
    error = rtl::StringToUtf8(e.Message());
  }
  ASSERT_TRUE(heldA) << "the new a.dat was never seen in place";
  EXPECT_GE(::GetTickCount64() - start, 30000u) << "the undo gave up too soon";
  // More than 100 calls in some 30 seconds means one every 300 ms or better on average.
  EXPECT_GT(idles, 100u) << "the window did not answer while the undo waited";
  const std::string b = rtl::StringToUtf8(work + u"\\b.dat"),
                    a = rtl::StringToUtf8(work + u"\\a.dat");
  // rfind from position 0 tests how the text begins: the step that failed first, b.dat, has to
  // lead it, with the failed undo of a.dat after it.
  EXPECT_EQ(error.rfind("Cannot create file \"" + b + "\". ", 0), 0u) << error;
  EXPECT_NE(error.find(". The previous version could not be restored: Cannot create file \"" + a +
                       "\". "),
            std::string::npos)
      << error;
  EXPECT_NE(error.find("; the next update will finish restoring it"), std::string::npos) << error;
  // The held files need not be readable for this, since only the names in the snapshot are looked
  // at.
  EXPECT_TRUE(HasUpdateFolders(Snapshot(work))) << "the journal must stay for the next run";

  // `swap` is used again for the recovery, idle callback included; while this is true, the
  // callback could take hold of the new a.dat once more.
  holding = false;
  heldA.reset();
  // Both handles must be closed before the recovery, which has to move these files, and before the
  // snapshot that reads their bytes.
  heldB.reset();
  update::RecoverInterruptedUpdates(real, work, u"App", swap);
  // Equality with the first snapshot also shows that no App_old.exe, staging folder or rollback
  // folder remains.
  EXPECT_EQ(Snapshot(work), before) << Differences(Snapshot(work), before);
}

}  // namespace
