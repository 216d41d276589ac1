// Test support: a fresh directory for one test, removed with everything in it when the test
// ends (read-only, hidden and system files included; links removed, never followed). Natively
// it lies under the build tree, on Win32 under the system's temporary folder.
#pragma once
#include <filesystem>
#include <string>

#include "rtl/text.hpp"

namespace test_support {

// The text this platform's file calls take: UTF-16 on Win32, the bytes of the name on POSIX.
#ifdef _WIN32
using PathText = rtl::String;
#else
using PathText = std::string;
#endif

class ScratchDirectory {
 public:
  ScratchDirectory();  // throws when no directory could be made
  // Below `root` instead of the tests' own scratch folder.
  explicit ScratchDirectory(const std::filesystem::path& root);
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // The directory as text, without a trailing separator.
  const PathText& Text() const { return text_; }
  // A name below the directory, with the platform's separator.
  PathText operator/(const PathText& name) const;

 private:
  std::filesystem::path path_;
  PathText text_;
};

}  // namespace test_support
