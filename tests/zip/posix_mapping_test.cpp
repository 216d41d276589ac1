// The POSIX file system's mappings: the archive read through a view at any offset, a file
// written through one, a file that has no room failing with "Cannot write file" before any
// byte is stored, and a large deflate entry extracted by that way.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <random>

#include "platform/posix/zip_file_system.hpp"
#include "rtl/exception.hpp"
#include "support/scratch_directory.hpp"
#include "zip/entry_content.hpp"
#include "zip/zip_file.hpp"
#include "support/zip_writer.hpp"

namespace ziptest {
namespace {

using namespace test_support;

rtl::String S(const std::string& utf8) { return rtl::Utf8ToString(utf8); }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Pattern(size_t size) {
  std::string s(size, '\0');
  std::mt19937 rng(3);
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

TEST(PosixMapping, ReadsTheArchiveAtAnyOffset) {
  ScratchDirectory scratch;
  const std::string content = Pattern(3 * 4096 + 123);
  std::ofstream(scratch / "a.bin", std::ios::binary) << content;
  posix::PosixFileSystem fs;
  auto archive = fs.OpenArchive(S(scratch / "a.bin"));
  const std::pair<uint64_t, size_t> ranges[] = {
      {0, content.size()}, {1, 10}, {4095, 2}, {4096, 4096}, {4097, content.size() - 4097}, {content.size() - 1, 1}};
  for (const auto& [offset, count] : ranges) {
    auto view = archive->MapForReading(offset, count);
    ASSERT_TRUE(view) << offset;
    EXPECT_EQ(std::memcmp(view->Data(), content.data() + offset, count), 0) << offset;
  }
  EXPECT_FALSE(archive->MapForReading(content.size() - 10, 11)) << "past the end";
}

TEST(PosixMapping, WritesAFileThroughAView) {
  ScratchDirectory scratch;
  const std::string content = Pattern(1 << 20);
  posix::PosixFileSystem fs;
  auto file = fs.CreateOutputFile(S(scratch / "out.bin"));
  {
    auto view = file->MapForWriting(content.size());
    ASSERT_TRUE(view);
    std::memcpy(view->Data(), content.data(), content.size());
  }
  file->Close();
  EXPECT_TRUE(ReadAll(scratch / "out.bin") == content);
}

// A file-size limit stands for a full disk: the space is refused when it is reserved.
TEST(PosixMapping, NoRoomFailsWithCannotWriteFileBeforeMapping) {
  ScratchDirectory scratch;
  posix::PosixFileSystem fs;
  auto file = fs.CreateOutputFile(S(scratch / "big.bin"));
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 1 << 20;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string failure;
  try {
    file->MapForWriting(8 << 20);
  } catch (const rtl::Exception& e) {
    failure = rtl::StringToUtf8(e.Message());
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(failure, "Cannot write file \"" + (scratch / "big.bin") + "\". " + std::strerror(EFBIG));
  file->Close();
  EXPECT_EQ(ReadAll(scratch / "big.bin").size(), 0u);
}

// Larger than the buffer's budget: the archive and the file are mapped.
TEST(PosixMapping, ExtractsAnEntryBeyondTheBufferBudget) {
  ScratchDirectory scratch;
  std::string content = Pattern(1 << 20);
  while (content.size() <= zip::WholeEntryLimits::kBudget) content += content.substr(0, 5 << 20);
  TestEntry entry;
  entry.name = "big.bin";
  entry.content = content;
  entry.method = 8;
  TestEntry small = entry;
  small.name = "small.bin";
  small.content = content.substr(0, 100000);
  std::ofstream(scratch / "p.zip", std::ios::binary) << BuildArchive({entry, small}).bytes;
  zip::TZipFile::ExtractZipFile(S(scratch / "p.zip"), S(scratch / "out"));
  EXPECT_TRUE(ReadAll(scratch / "out/big.bin") == content);
  EXPECT_TRUE(ReadAll(scratch / "out/small.bin") == small.content);
}

}  // namespace
}  // namespace ziptest
