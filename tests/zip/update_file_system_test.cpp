// The staged update's operations on the system's own file system, one table for POSIX and
// Win32 alike (natively, and under wine64 in the win64 tree): identities, durable writes,
// small reads, flushes and the lock. What only one system has (links, FIFOs, names with "\",
// another process, a held file) is tested beside it, in posix_update_file_system_test.cpp and
// tests/win32/.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "support/failure_text.hpp"
#include "platform/system_file_system.hpp"
#include "rtl/exception.hpp"
#include "support/scratch_directory.hpp"

#ifdef _WIN32
#include "platform/win32/win32_error.hpp"
#endif

namespace {

using namespace test_support;
namespace fs = std::filesystem;

// Drives the real SystemFileSystem inside a scratch directory and checks the outcome mostly with
// the standard library, so that the code under test does not vouch for itself. Paths pass through
// P, which gives the UTF-16 strings the interface takes, while Put and ReadAll prepare and read
// back raw bytes. Identities and durable writes run one test body over a table of starting states;
// the reads, flushes and locks are single scenarios. Refusals that throw are compared by their
// message text, and those that return nothing by the empty result.
rtl::String P(const fs::path& path) { return path.u16string(); }

void Put(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  // A fatal assertion leaves only Put, not the test that called it: the failure is recorded and
  // the test runs on.
  ASSERT_TRUE(out.good()) << path;
}

// A missing file also reads as "", so an empty result does not prove that the file exists.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using test_support::Failure;

// The system's text for a missing file or folder, as the failures end.
std::string NotFoundText() {
#ifdef _WIN32
  // Asked of the system instead of spelled out, since the wording differs between platforms and
  // with the language of Windows.
  return rtl::StringToUtf8(win32::SystemErrorText(ERROR_FILE_NOT_FOUND));
#else
  return std::strerror(ENOENT);
#endif
}

// googletest builds a new fixture for each test, so neither the files nor a setting such as
// flush-on-close carry over from one test to the next.
class UpdateFileSystem : public testing::Test {
 protected:
  ScratchDirectory scratch_;
  platform::SystemFileSystem fs_;
  fs::path At(const char* name) const { return scratch_.Path() / name; }
};

// ---- identities ----

// What happens to the file or folder "a" between two looks, and where it is looked for again.
struct IdentityCase {
  const char* name;
  bool directory;  // "a" is a folder, else a file of 5 bytes
  // A plain function pointer, so the lambdas in the table cannot capture; what they need arrives
  // as arguments, with `dir` being the scratch folder that holds "a".
  void (*change)(platform::SystemFileSystem&, const fs::path& dir);
  const char* lookAgainAt;
  bool same;
};
void PrintTo(const IdentityCase& c, std::ostream* os) { *os << c.name; }

// Sameness covers more than which file stands there: FileRewrittenLonger truncates "a" in place,
// yet counts as different because it grows from 5 to 16 bytes. A rename alone changes nothing.
const IdentityCase kIdentityCases[] = {
    {"FileRenamed", false,
     [](platform::SystemFileSystem& fs, const fs::path& dir) {
       // Here `fs` is the parameter, the file system under test; in the lambdas that leave it
       // unnamed, fs:: calls go to std::filesystem.
       fs.Rename(P(dir / "a"), P(dir / "b"), u"b");
     },
     "b", true},
    {"FolderRenamed", true,
     [](platform::SystemFileSystem& fs, const fs::path& dir) {
       fs.Rename(P(dir / "a"), P(dir / "b"), u"b");
     },
     "b", true},
    {"FolderGainsAFile", true,
     [](platform::SystemFileSystem&, const fs::path& dir) { Put(dir / "a" / "new", "n"); }, "a",
     true},
    {"FileRewrittenLonger", false,
     [](platform::SystemFileSystem&, const fs::path& dir) { Put(dir / "a", "a longer content"); },
     "a", false},
    {"FileReplacedByAnother", false,
     [](platform::SystemFileSystem&, const fs::path& dir) {
       // "other" has 5 bytes like "12345", so size cannot tell the two apart. "b" is written while
       // "a" still exists, so the system cannot give it the file number that removing "a" frees.
       Put(dir / "b", "other");
       fs::remove(dir / "a");
       fs::rename(dir / "b", dir / "a");
     },
     "a", false},
    {"AnotherFile", false,
     [](platform::SystemFileSystem&, const fs::path& dir) { Put(dir / "b", "12345"); }, "b", false},
};

class Identity : public UpdateFileSystem, public testing::WithParamInterface<IdentityCase> {};

TEST_P(Identity, TellsWhetherTheSameFileStandsThere) {
  const IdentityCase& c = GetParam();
  if (c.directory)
    fs::create_directory(At("a"));
  else
    Put(At("a"), "12345");
  const std::optional<update::Identity> before = fs_.IdentityOf(P(At("a")));
  // Fatal, because the lines below dereference the optional.
  ASSERT_TRUE(before);
  EXPECT_EQ(before->kind, c.directory ? update::PathKind::Directory : update::PathKind::File);
  // A folder reports 0 for size and time, so gaining an entry, which changes the folder's own time
  // stamp on disk, leaves its identity equal; FolderGainsAFile rests on this.
  EXPECT_EQ(before->size, c.directory ? 0u : 5u);
  if (c.directory)
    EXPECT_EQ(before->lastWrite, 0);
  else
    EXPECT_NE(before->lastWrite, 0);
  c.change(fs_, scratch_.Path());
  const std::optional<update::Identity> after = fs_.IdentityOf(P(At(c.lookAgainAt)));
  ASSERT_TRUE(after);
  EXPECT_EQ(*before == *after, c.same);
}
INSTANTIATE_TEST_SUITE_P(Changes, Identity, testing::ValuesIn(kIdentityCases),
                         [](const testing::TestParamInfo<IdentityCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(UpdateFileSystem, NothingIsTheIdentityOfAMissingPath) {
  EXPECT_FALSE(fs_.IdentityOf(P(At("missing"))));
  // A missing parent also gives an empty result, not an exception.
  EXPECT_FALSE(fs_.IdentityOf(P(At("missing/below"))));
}

// ---- durable writes ----

// What stands at the path and at "<path>.new" before the write.
struct DurableCase {
  const char* name;
  const char* old;    // nullptr: nothing
  const char* fresh;  // what an ended run left at ".new"; nullptr: nothing
  // Looked at only when `fresh` is set.
  bool freshReadOnly;
};
void PrintTo(const DurableCase& c, std::ostream* os) { *os << c.name; }

// The longer old content would show a write in place that forgot to truncate, as its tail would
// remain after the new bytes.
const DurableCase kDurableCases[] = {
    {"New", nullptr, nullptr, false},
    {"ReplacesALongerFile", "an old content much longer than the new one", nullptr, false},
    {"ReplacesWhatAnEndedRunLeft", "old", "half of a jour", false},
    {"ReplacesAReadOnlyLeftover", "old", "half", true},
};

class DurableWrite : public UpdateFileSystem, public testing::WithParamInterface<DurableCase> {};

TEST_P(DurableWrite, ReplacesTheFileWholeAndLeavesNoNewFile) {
  const DurableCase& c = GetParam();
  if (c.old) Put(At("journal"), c.old);
  if (c.fresh) {
    Put(At("journal.new"), c.fresh);
    // Without write permission an ordinary user cannot just open the leftover and overwrite it,
    // and on Windows a read-only file also resists deletion.
    if (c.freshReadOnly)
      fs::permissions(At("journal.new"), fs::perms::owner_write, fs::perm_options::remove);
  }
  // The length keeps the zero byte in the string: 6 + 1 + 6 = 13. Without it the constructor would
  // stop after "step 1".
  fs_.WriteDurably(P(At("journal")), std::string("step 1\0step 2", 13));
  EXPECT_EQ(ReadAll(At("journal")), std::string("step 1\0step 2", 13));
  // symlink_status does not follow links, so even a dangling link left at ".new" would count as
  // existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(At("journal.new"))));
  fs_.WriteDurably(P(At("journal")), "");
  EXPECT_EQ(ReadAll(At("journal")), "");
  // ReadAll cannot tell an empty file from a missing one; a result that holds "" shows that the
  // file is there.
  EXPECT_EQ(fs_.ReadSmallFile(P(At("journal"))), std::optional<std::string>(""));
}
INSTANTIATE_TEST_SUITE_P(Before, DurableWrite, testing::ValuesIn(kDurableCases),
                         [](const testing::TestParamInfo<DurableCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(UpdateFileSystem, DurableWriteRefusesAFolderAtThePath) {
  fs::create_directory(At("journal"));
  EXPECT_EQ(Failure([&] { fs_.WriteDurably(P(At("journal")), "x"); }),
            "Cannot create file \"" + At("journal").string() + "\". Not a regular file");
  EXPECT_TRUE(fs::is_empty(At("journal")));
  // The refused write must not leave its new file beside the folder either.
  EXPECT_FALSE(fs::exists(At("journal.new")));
}

TEST_F(UpdateFileSystem, DurableWriteIntoAMissingFolderNamesTheNewFile) {
  const std::string error = Failure([&] { fs_.WriteDurably(P(At("missing/journal")), "x"); });
  // rfind from position 0 can match only at the start, which makes this a prefix test and leaves
  // the system's own text open. make_preferred turns the "/" inside the name into "\" on Windows,
  // as the message has it.
  EXPECT_EQ(error.rfind("Cannot create file \"" +
                            At("missing/journal.new").make_preferred().string() + "\". ",
                        0),
            0u)
      << error;
  EXPECT_FALSE(fs::exists(At("missing")));
}

// ---- small reads ----

TEST_F(UpdateFileSystem, SmallFileIsReadWhole) {
  // At 100003 bytes a read that returned only a first part would show, and the ending exposes a
  // stop at a zero byte or a translation of line ends.
  const std::string bytes = std::string(100000, 'j') + std::string("\0\r\n", 3);
  Put(At("f"), bytes);
  EXPECT_EQ(fs_.ReadSmallFile(P(At("f"))), std::optional<std::string>(bytes));
}

TEST_F(UpdateFileSystem, NothingIsReadOfAFolderAMissingFileOrALargeOne) {
  fs::create_directory(At("dir"));
  // resize_file works on an existing file only, so an empty one is created first.
  Put(At("large"), "");
  fs::resize_file(At("large"), (uint64_t{64} << 20) + 1);  // one byte past the limit, sparse
  Put(At("limit"), "");
  fs::resize_file(At("limit"), uint64_t{64} << 20);
  EXPECT_FALSE(fs_.ReadSmallFile(P(At("dir"))));
  EXPECT_FALSE(fs_.ReadSmallFile(P(At("missing"))));
  EXPECT_FALSE(fs_.ReadSmallFile(P(At("large"))));
  const std::optional<std::string> limit = fs_.ReadSmallFile(P(At("limit")));
  ASSERT_TRUE(limit);
  // The limit is inclusive: 64 << 20 = 67108864 bytes are still read, while one byte more gives
  // nothing.
  EXPECT_EQ(limit->size(), uint64_t{64} << 20);
}

// ---- flushes ----

TEST_F(UpdateFileSystem, FilesFlushedOnCloseKeepTheirContent) {
  // Whether a flush reached the disk cannot be seen from here; the test holds that content is
  // right with the setting on, and again for a file created after it is switched off.
  fs_.FlushFilesOnClose(true);
  for (const char* name : {"one", "two"}) {
    std::unique_ptr<zip::IOutputFile> file = fs_.CreateOutputFile(P(At(name)));
    file->Write(name, std::strlen(name));
    file->Close();
  }
  fs_.FlushFilesOnClose(false);
  std::unique_ptr<zip::IOutputFile> file = fs_.CreateOutputFile(P(At("three")));
  file->Write("3", 1);
  file->Close();
  EXPECT_EQ(ReadAll(At("one")), "one");
  EXPECT_EQ(ReadAll(At("two")), "two");
  EXPECT_EQ(ReadAll(At("three")), "3");
}

TEST_F(UpdateFileSystem, FolderFlushes) {
  fs::create_directory(At("dir"));
  // The successful flushes pass by not throwing, as they leave nothing else to check.
  fs_.FlushDirectory(P(At("dir")));
  fs_.FlushDirectory(P(scratch_.Path()));
  fs_.FlushDirectory(u"");  // the current directory
  EXPECT_EQ(Failure([&] { fs_.FlushDirectory(P(At("missing"))); }),
            "Cannot write file \"" + At("missing").string() + "\". " + NotFoundText());
}

TEST_F(UpdateFileSystem, VolumeFlushes) {
  fs::create_directory(At("dir"));
  // An ordinary folder is passed, so the caller need not find the root of the volume first.
  fs_.FlushVolume(P(At("dir")));
  fs_.FlushVolume(u"");  // the current directory
  EXPECT_EQ(Failure([&] { fs_.FlushVolume(P(At("missing"))); }),
            "Cannot write file \"" + At("missing").string() + "\". " + NotFoundText());
}

// ---- the lock ----

TEST_F(UpdateFileSystem, LockIsExclusiveUntilReleased) {
  const rtl::String lockFile = P(At("kelbrin-update.lock"));
  std::unique_ptr<update::ILock> first = fs_.TryLock(lockFile);
  ASSERT_TRUE(first);
  EXPECT_TRUE(fs::exists(At("kelbrin-update.lock")));
  // A lock held elsewhere is an expected answer and gives null, not an exception.
  EXPECT_FALSE(fs_.TryLock(lockFile));
  platform::SystemFileSystem other;  // another file system of this process asks the same
  // Locks that the system keeps per process, such as POSIX fcntl locks, would let this second
  // request through on their own.
  EXPECT_FALSE(other.TryLock(lockFile));
  // Destroying the object is the release, and it must remove the lock file as well.
  first.reset();
  EXPECT_FALSE(fs::exists(fs::symlink_status(At("kelbrin-update.lock"))));
  // Taken through the other file system this time, so exclusion is checked in both directions.
  std::unique_ptr<update::ILock> again = other.TryLock(lockFile);
  ASSERT_TRUE(again);
  EXPECT_FALSE(fs_.TryLock(lockFile));
}

TEST_F(UpdateFileSystem, LocksOfTwoFoldersAreApart) {
  fs::create_directory(At("one"));
  fs::create_directory(At("two"));
  // Both locks stay alive until the checks: the same file name in another folder must not collide,
  // so the whole path decides.
  std::unique_ptr<update::ILock> one = fs_.TryLock(P(At("one/kelbrin-update.lock")));
  std::unique_ptr<update::ILock> two = fs_.TryLock(P(At("two/kelbrin-update.lock")));
  EXPECT_TRUE(one);
  EXPECT_TRUE(two);
}

TEST_F(UpdateFileSystem, StaleLockFileIsTakenOver) {
  // The file's presence alone must not count as a held lock, or a crash would block later runs
  // until someone deleted it.
  Put(At("kelbrin-update.lock"), "a process of a machine that went down");
  std::unique_ptr<update::ILock> lock = fs_.TryLock(P(At("kelbrin-update.lock")));
  ASSERT_TRUE(lock);
  lock.reset();
  EXPECT_FALSE(fs::exists(At("kelbrin-update.lock")));
}

TEST_F(UpdateFileSystem, LockRefusesAFolderAtItsPath) {
  fs::create_directory(At("kelbrin-update.lock"));
  // Unlike a lock that is held, a folder in the way is an error and throws; only the start of the
  // message is compared.
  const std::string error = Failure([&] { fs_.TryLock(P(At("kelbrin-update.lock"))); });
  EXPECT_EQ(error.rfind("Cannot create file \"" + At("kelbrin-update.lock").string() + "\". ", 0),
            0u)
      << error;
  EXPECT_TRUE(fs::is_directory(At("kelbrin-update.lock")));
}

}  // namespace
