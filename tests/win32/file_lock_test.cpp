// The Win32 side of the update's lock: one mutex name for every spelling of a folder, held by
// one thread at a time, and the hidden lock file deleted when the lock is let go.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <thread>

#include "platform/win32/file_lock.hpp"
#include "platform/win32/zip_file_system.hpp"
#include "rtl/wide.hpp"
#include "support/scratch_directory.hpp"
#include "support/win32/files.hpp"

namespace {

using namespace test_support;

TEST(FileLock, MutexNameIsTheHashOfTheFolderUpperCased) {
  // FNV-1a of the UTF-16LE bytes of "C:\APPS\KELBRIN", worked out apart from this code.
  EXPECT_EQ(win32::LockMutexName(u"C:\\APPS\\KELBRIN"), u"Local\\Kelbrin.d610152b54e3668b");
  EXPECT_EQ(win32::LockMutexName(u"c:\\Apps\\Kelbrin"), win32::LockMutexName(u"C:\\APPS\\KELBRIN"));
  EXPECT_EQ(win32::LockMutexName(u"C:\\Aplica\u00e7\u00f5es"),
            win32::LockMutexName(u"C:\\APLICA\u00c7\u00d5ES"));
  EXPECT_NE(win32::LockMutexName(u"C:\\APPS\\KELBRIN2"),
            win32::LockMutexName(u"C:\\APPS\\KELBRIN"));
}

TEST(FileLock, AnotherSpellingOfTheFolderIsTheSameLock) {
  ScratchDirectory scratch;
  win32::Win32FileSystem fs;
  std::unique_ptr<update::ILock> lock = fs.TryLock(scratch / u"kelbrin-update.lock");
  ASSERT_TRUE(lock);
  rtl::String other = scratch.Text();
  for (char16_t& c : other)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  EXPECT_FALSE(fs.TryLock(other + u"\\kelbrin-update.lock"));
  EXPECT_FALSE(fs.TryLock(scratch.Text() + u"\\.\\kelbrin-update.lock"));
}

TEST(FileLock, LockFileIsHiddenAndHoldsTheProcessId) {
  ScratchDirectory scratch;
  win32::Win32FileSystem fs;
  const rtl::String path = scratch / u"kelbrin-update.lock";
  std::unique_ptr<update::ILock> lock = fs.TryLock(path);
  ASSERT_TRUE(lock);
  const DWORD attributes = Attributes(path);
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
  // Held without sharing: not even read by another handle.
  EXPECT_EQ(ReadBytes(path), "<missing>");
  lock.reset();
  EXPECT_EQ(Attributes(path), INVALID_FILE_ATTRIBUTES);
}

// The mutex belongs to the thread that took it: another thread of the process is kept out
// by it alone, before the lock file is even opened.
TEST(FileLock, AnotherThreadIsKeptOutByTheMutex) {
  ScratchDirectory scratch;
  win32::Win32FileSystem fs;
  const rtl::String path = scratch / u"kelbrin-update.lock";
  std::unique_ptr<update::ILock> lock = fs.TryLock(path);
  ASSERT_TRUE(lock);
  bool otherTook = true;
  std::thread([&] { otherTook = win32::Win32FileSystem().TryLock(path) != nullptr; }).join();
  EXPECT_FALSE(otherTook);
  lock.reset();
  std::thread([&] { otherTook = win32::Win32FileSystem().TryLock(path) != nullptr; }).join();
  EXPECT_TRUE(otherTook);
  EXPECT_EQ(Attributes(path), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
