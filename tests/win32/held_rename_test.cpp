// A rename refused while another handle holds the file without sharing: retried with the
// window's messages running until the holder lets go, or failing with the held file's text
// once the patience is spent. Time is checked only from below, or loosely from above.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/messages.hpp"
#include "platform/win32/native_path.hpp"
#include "platform/win32/unique_handle.hpp"
#include "platform/win32/win32_error.hpp"
#include "platform/win32/zip_file_system.hpp"
#include "rtl/exception.hpp"
#include "rtl/wide.hpp"
#include "support/scratch_directory.hpp"
#include "support/win32/files.hpp"

namespace {

using namespace test_support;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

win32::FileHandle HoldWithoutSharing(const rtl::String& path) {
  return win32::FileHandle(::CreateFileW(rtl::W(path), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
}

struct Held : testing::Test {
  ScratchDirectory scratch;
  win32::Win32FileSystem fs;
  rtl::String from = scratch / u"App.exe";
  rtl::String to = scratch / u"App_old.exe";
  void SetUp() override { ASSERT_TRUE(WriteBytes(from, "program")); }
};

TEST_F(Held, RenameWaitsForTheHolderWithTheMessagesRunning) {
  win32::FileHandle holder = HoldWithoutSharing(from);
  ASSERT_TRUE(holder);
  ASSERT_FALSE(::MoveFileExW(rtl::W(from), rtl::W(to), 0))
      << "the system lets a held file be renamed";
  std::atomic<bool> released{false};
  std::thread letGo([&] {
    std::this_thread::sleep_for(milliseconds(300));
    released = true;
    holder.reset();
  });
  int idles = 0;
  Clock::time_point lastIdle = Clock::now();
  milliseconds longestGap{0};
  update::RenamePatience patience;
  patience.retryFor = std::chrono::seconds(60);  // generous: the holder lets go long before
  patience.idle = [&] {
    ++idles;
    const Clock::time_point now = Clock::now();
    if (!released)
      longestGap = std::max(longestGap, std::chrono::duration_cast<milliseconds>(now - lastIdle));
    lastIdle = now;
  };
  const Clock::time_point start = Clock::now();
  EXPECT_NO_THROW(fs.Rename(from, to, to, patience));
  const auto took = Clock::now() - start;
  letGo.join();
  EXPECT_TRUE(released);
  EXPECT_GE(took, milliseconds(250));
  EXPECT_GE(idles, 5);  // at most every 50 ms of a wait of 300
  EXPECT_LT(longestGap, milliseconds(1000)) << "loose: a loaded machine stretches every sleep";
  EXPECT_EQ(ReadBytes(to), "program");
  EXPECT_EQ(Attributes(from), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Held, RenameFailsWithTheHeldFilesTextOnceThePatienceIsSpent) {
  win32::FileHandle holder = HoldWithoutSharing(from);
  ASSERT_TRUE(holder);
  ASSERT_FALSE(::MoveFileExW(rtl::W(from), rtl::W(to), 0));
  const DWORD refusal = ::GetLastError();
  int idles = 0;
  update::RenamePatience patience;
  patience.retryFor = milliseconds(400);
  patience.idle = [&] { ++idles; };
  const Clock::time_point start = Clock::now();
  std::string error = "ok";
  try {
    fs.Rename(from, to, u"App_old.exe", patience);
  } catch (const rtl::Exception& e) {
    error = rtl::StringToUtf8(e.Message());
  }
  EXPECT_GE(Clock::now() - start, milliseconds(400));
  EXPECT_EQ(error,
            rtl::StringToUtf8(platform::messages::PathFailure(platform::messages::kCannotCreateFile,
                                                              win32::FullPath(u"App_old.exe"),
                                                              win32::SystemErrorText(refusal))
                                  .Message()));
  EXPECT_GE(idles, 5);
  holder.reset();
  EXPECT_EQ(ReadBytes(from), "program");
  EXPECT_EQ(Attributes(to), INVALID_FILE_ATTRIBUTES);
}

// A refusal for another reason is no hold: it fails at once, however patient the caller.
TEST_F(Held, RenameOntoAnExistingFileFailsAtOnce) {
  ASSERT_TRUE(WriteBytes(to, "old"));
  update::RenamePatience patience;
  patience.retryFor = std::chrono::minutes(10);
  EXPECT_THROW(fs.Rename(from, to, to, patience), rtl::Exception);
  EXPECT_EQ(ReadBytes(to), "old");
  EXPECT_EQ(ReadBytes(from), "program");
}

}  // namespace
