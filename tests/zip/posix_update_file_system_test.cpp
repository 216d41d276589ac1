// The staged update's operations where only POSIX can show them: links never followed (Wine
// makes none), FIFOs, names with "\" or that are not UTF-8, and the lock held by another
// process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "support/failure_text.hpp"
#include "platform/posix/unique_fd.hpp"
#include "platform/posix/zip_file_system.hpp"
#include "rtl/exception.hpp"
#include "support/scratch_directory.hpp"

namespace {

using namespace test_support;
namespace fs = std::filesystem;

// Lets the tests build paths as UTF-8 bytes while the code under test takes rtl::String.
rtl::String S(const std::string& utf8) { return rtl::Utf8ToString(utf8); }

// Follows a link at the path and empties an existing file. The temporary stream closes at the end
// of the statement, so the bytes can be read back at once.
void Put(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// catches a missing file.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using test_support::Failure;

class PosixUpdateFileSystem : public testing::Test {
 protected:
  ScratchDirectory scratch_;
  posix::PosixFileSystem fs_;
  std::string At(const std::string& name) const { return scratch_ / name; }
};

TEST_F(PosixUpdateFileSystem, LinksIdentityIsTheLinksOwn) {
  Put(At("target"), "12345");
  // The target is relative, so it resolves against the link's own folder, and the rename within
  // that folder leaves the link working.
  fs::create_symlink("target", At("link"));
  const std::optional<update::Identity> link = fs_.IdentityOf(S(At("link")));
  const std::optional<update::Identity> target = fs_.IdentityOf(S(At("target")));
  ASSERT_TRUE(link && target);
  EXPECT_EQ(link->kind, update::PathKind::Link);
  EXPECT_NE(link->file, target->file);
  // Neither the target's 5 bytes nor the 6 characters of the link's text may show up as a size.
  EXPECT_EQ(link->size, 0u);
  EXPECT_EQ(link->lastWrite, 0);
  fs_.Rename(S(At("link")), S(At("moved")), u"moved");
  // The whole identity must survive the rename, so a link can be recognised again under its new
  // name.
  EXPECT_EQ(fs_.IdentityOf(S(At("moved"))), link);
  // A dangling link is still something that stands there.
  fs::create_symlink("nowhere", At("dangling"));
  ASSERT_TRUE(fs_.IdentityOf(S(At("dangling"))));
  EXPECT_EQ(fs_.IdentityOf(S(At("dangling")))->kind, update::PathKind::Link);
}

TEST_F(PosixUpdateFileSystem, DurableWriteRefusesALinkAtThePath) {
  Put(At("victim"), "untouched");
  fs::create_symlink(At("victim"), At("journal"));
  EXPECT_EQ(Failure([&] { fs_.WriteDurably(S(At("journal")), "x"); }),
            "Cannot create file \"" + At("journal") + "\". Not a regular file");
  EXPECT_EQ(ReadAll(At("victim")), "untouched");
  EXPECT_TRUE(fs::is_symlink(At("journal")));
  // symlink_status does not follow links, so even a dangling link left at the new name would count
  // as existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(At("journal.new"))));
}

TEST_F(PosixUpdateFileSystem, DurableWriteRemovesALinkAtTheNewNameUnfollowed) {
  Put(At("victim"), "untouched");
  fs::create_symlink(At("victim"), At("journal.new"));
  fs::create_symlink(At("nowhere"), At("other.new"));  // dangling: O_CREAT would make its target
  fs_.WriteDurably(S(At("journal")), "steps");
  fs_.WriteDurably(S(At("other")), "steps");
  EXPECT_EQ(ReadAll(At("victim")), "untouched");
  EXPECT_FALSE(fs::exists(fs::symlink_status(At("nowhere"))));
  EXPECT_EQ(ReadAll(At("journal")), "steps");
  // The new content must arrive as a regular file. Renaming the link itself into place would still
  // read correctly if the write had gone through it.
  EXPECT_FALSE(fs::is_symlink(At("journal")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(At("journal.new"))));
  EXPECT_FALSE(fs::exists(fs::symlink_status(At("other.new"))));
}

// A hard link at the new name is another name of some file: that file keeps its content.
TEST_F(PosixUpdateFileSystem, DurableWriteNeverWritesIntoAFileLeftAtTheNewName) {
  Put(At("victim"), "untouched");
  // Both names share one inode and look like a regular file, so a check for links would not
  // notice. Opening the new name with truncation would empty the victim.
  fs::create_hard_link(At("victim"), At("journal.new"));
  fs_.WriteDurably(S(At("journal")), "steps");
  EXPECT_EQ(ReadAll(At("victim")), "untouched");
  EXPECT_EQ(ReadAll(At("journal")), "steps");
}

struct Unreadable {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture and get the path as an
  // argument.
  void (*make)(const std::string& path);
};
void PrintTo(const Unreadable& c, std::ostream* os) { *os << c.name; }

const Unreadable kUnreadable[] = {
    {"LinkToAFile",
     [](const std::string& path) {
       // The target is readable and has content, so following the link would give a result and
       // fail the test.
       Put(path + ".target", "journal");
       fs::create_symlink(path + ".target", path);
     }},
    {"LinkToAFolder",
     [](const std::string& path) {
       fs::create_directory(path + ".target");
       fs::create_symlink(path + ".target", path);
     }},
    {"Folder", [](const std::string& path) { fs::create_directory(path); }},
    // Opened without O_NONBLOCK, it would wait for a writer for ever.
    {"Fifo", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
};

class PosixUnreadable : public PosixUpdateFileSystem,
                        public testing::WithParamInterface<Unreadable> {};
TEST_P(PosixUnreadable, GivesNothing) {
  GetParam().make(At("journal"));
  // The refusal is an empty result, not an exception: a throw would fail the test too.
  EXPECT_FALSE(fs_.ReadSmallFile(S(At("journal"))));
}
INSTANTIATE_TEST_SUITE_P(SmallFile, PosixUnreadable, testing::ValuesIn(kUnreadable),
                         [](const testing::TestParamInfo<Unreadable>& info) {
                           return std::string(info.param.name);
                         });

// Read back as a path, "..\..\victim" would lead out of the folder being removed.
TEST_F(PosixUpdateFileSystem, ListingRefusesNamesThatAPathCannotCarry) {
  for (const char* name : {"..\\..\\victim", "not UTF-8 \xff"}) {
    // A new folder for each name, so the first bad name cannot cause the refusal expected for the
    // second.
    ScratchDirectory dir;
    // An ordinary name beside the bad one shows that the whole listing is refused, not just cut
    // short.
    Put(dir / "plain", "");
    fs::create_directory(dir / name);
    EXPECT_EQ(Failure([&] { fs_.List(S(dir.Text())); }),
              "Cannot read directory \"" + dir.Text() +
                  "\". It holds a name with \"\\\" or one that is not UTF-8")
        << name;
  }
  ScratchDirectory fine;
  Put(fine / "caf\xc3\xa9", "");
  Put(fine / "b", "");
  std::vector<rtl::String> names = fs_.List(S(fine.Text()));
  // Directory order is not defined, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<rtl::String>{u"b", u"caf\u00e9"}));
}

TEST_F(PosixUpdateFileSystem, LockNeverFollowsALink) {
  fs::create_symlink(At("elsewhere"), At("kelbrin-update.lock"));
  const std::string error = Failure([&] { fs_.TryLock(S(At("kelbrin-update.lock"))); });
  // ELOOP is what open reports for a link under O_NOFOLLOW. Its text comes from strerror because
  // the wording differs between C libraries.
  EXPECT_EQ(error,
            "Cannot create file \"" + At("kelbrin-update.lock") + "\". " + std::strerror(ELOOP));
  EXPECT_FALSE(fs::exists(fs::symlink_status(At("elsewhere"))));
  EXPECT_TRUE(fs::is_symlink(At("kelbrin-update.lock")));
}

TEST_F(PosixUpdateFileSystem, LockFileHoldsTheHoldersProcessId) {
  // Longer than any process id, so a missing truncation would leave a tail: for process 4321 the
  // file must hold just "4321" and a newline.
  Put(At("kelbrin-update.lock"), "a much longer text left by a machine that went down");
  std::unique_ptr<update::ILock> lock = fs_.TryLock(S(At("kelbrin-update.lock")));
  ASSERT_TRUE(lock);
  EXPECT_EQ(ReadAll(At("kelbrin-update.lock")), std::to_string(::getpid()) + "\n");
}

// A child process takes the lock and says so through a pipe, then waits to be killed.
TEST_F(PosixUpdateFileSystem, LockOfAnotherProcessHoldsUntilItDies) {
  const std::string lockFile = At("kelbrin-update.lock");
  int taken[2];
  ASSERT_EQ(::pipe(taken), 0);
  posix::UniqueFd readEnd(taken[0]), writeEnd(taken[1]);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child locks through its own object, so the two processes share no lock state set up
    // before the fork.
    posix::PosixFileSystem own;
    std::unique_ptr<update::ILock> lock = own.TryLock(S(lockFile));
    const char said = lock ? 'y' : 'n';
    // _exit skips destructors. A normal exit path back through the test would remove the scratch
    // directory that the parent still uses.
    if (::write(writeEnd.Get(), &said, 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  // With the parent's copy closed, the child holds the last write end. If it dies early, poll
  // wakes on the hang-up and read returns 0, instead of the test waiting out the full minute.
  writeEnd.Reset();
  // A failed ASSERT returns from the test at once. This destructor then still ends the child,
  // which would otherwise pause for ever.
  struct ChildKiller {
    pid_t pid;
    ~ChildKiller() {
      if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
  } killer{child};
  pollfd wait{readEnd.Get(), POLLIN, 0};
  ASSERT_EQ(::poll(&wait, 1, 60000), 1) << "the child did not answer";
  char said = 0;
  ASSERT_EQ(::read(readEnd.Get(), &said, 1), 1);
  ASSERT_EQ(said, 'y');

  // A lock held elsewhere gives an empty pointer, whereas the link at the lock's path threw.
  EXPECT_FALSE(fs_.TryLock(S(lockFile)));
  ::kill(child, SIGKILL);
  // kill merely sends the signal. Waiting ensures that the child is gone and its descriptors are
  // closed before the lock is tried again.
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  // The child has been reaped and its id may be reused, so the guard must not signal it again.
  killer.pid = 0;
  // Its file stays, held by no one: taken over.
  EXPECT_TRUE(fs::exists(lockFile));
  std::unique_ptr<update::ILock> lock = fs_.TryLock(S(lockFile));
  ASSERT_TRUE(lock);
  // The dead child's id must have been replaced by this process's own.
  EXPECT_EQ(ReadAll(lockFile), std::to_string(::getpid()) + "\n");
}

}  // namespace
