// Names already in the target that lead to one file (a link to a folder, hard links): two
// entries that land on the same file through them end as in archive order, the last one
// written last, with one worker or four.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/posix/zip_file_system.hpp"
#include "rtl/exception.hpp"
#include "support/scratch_directory.hpp"
#include "support/zip_writer.hpp"
#include "zip/extraction.hpp"

namespace ziptest {
namespace {

using namespace test_support;
namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Large enough to be streamed, and still being written when a small entry is done.
std::string Large() {
  std::string s(24 << 20, '\0');
  uint32_t x = 1;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>('a' + (x >> 16) % 16);
  }
  return s;
}

TestEntry File(std::string name, std::string content) {
  TestEntry e;
  e.name = std::move(name);
  e.content = std::move(content);
  e.method = 8;
  return e;
}

struct AliasCase {
  const char* name;
  void (*prepare)(const fs::path& target);
  const char* first;   // the large entry
  const char* second;  // "SMALL", the same file through the alias
};

const AliasCase kAliasCases[] = {
    {"LinkToAFolderMadeByTheExtraction",
     [](const fs::path& t) { fs::create_directory_symlink("sub", t / "old"); }, "sub/f.bin",
     "old/f.bin"},
    {"LinkToAFolderAlreadyThere",
     [](const fs::path& t) {
       fs::create_directory(t / "sub");
       fs::create_directory_symlink("sub", t / "old");
     },
     "sub/f.bin", "old/f.bin"},
    {"LinkFirstInArchiveOrder",
     [](const fs::path& t) {
       fs::create_directory(t / "sub");
       fs::create_directory_symlink("sub", t / "old");
     },
     "old/f.bin", "sub/f.bin"},
    {"HardLinksInAFolder",
     [](const fs::path& t) {
       fs::create_directory(t / "h");
       std::ofstream(t / "h/a.bin") << "old";
       fs::create_hard_link(t / "h/a.bin", t / "h/b.bin");
     },
     "h/a.bin", "h/b.bin"},
};

class PosixAlias : public testing::TestWithParam<std::tuple<AliasCase, unsigned>> {};

TEST_P(PosixAlias, TheLastEntryInArchiveOrderWins) {
  const auto& [c, workers] = GetParam();
  ScratchDirectory scratch;
  const fs::path target = scratch.Path() / "out";
  fs::create_directories(target);
  c.prepare(target);
  const std::string archivePath = (scratch.Path() / "p.zip").string();
  std::ofstream(archivePath, std::ios::binary)
      << BuildArchive({File(c.first, Large()), File(c.second, "SMALL")}).bytes;
  posix::PosixFileSystem fileSystem;
  std::unique_ptr<zip::IArchive> archive = fileSystem.OpenArchive(rtl::Utf8ToString(archivePath));
  zip::ExtractArchive(*archive, fileSystem, rtl::Utf8ToString(target.string()), {}, workers);
  EXPECT_EQ(ReadAll(target / c.second), "SMALL");
  EXPECT_EQ(ReadAll(target / c.first), "SMALL");
}

INSTANTIATE_TEST_SUITE_P(Cases, PosixAlias,
                         testing::Combine(testing::ValuesIn(kAliasCases), testing::Values(1u, 4u)),
                         [](const testing::TestParamInfo<std::tuple<AliasCase, unsigned>>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::to_string(std::get<1>(info.param)) + "Workers";
                         });

}  // namespace
}  // namespace ziptest
