// The file helpers keep their names whichever comes first, they or <windows.h>: this file
// includes <windows.h> after them, files_win32_test.cpp before. Were the order to matter, this
// would not compile.
#include "platform/files.hpp"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

TEST(FilesIncludeOrder, HelpersKeepTheirNamesWhenWindowsHComesAfter) {
  const rtl::String missing = u"kelbrin-no-such-file";
  EXPECT_FALSE(rtl::FileExists(missing));
  EXPECT_FALSE(rtl::DeleteFile(missing));
  EXPECT_FALSE(rtl::MoveFile(missing, u"kelbrin-no-such-file-either"));
  EXPECT_EQ(::GetFileAttributesW(L"kelbrin-no-such-file"), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
