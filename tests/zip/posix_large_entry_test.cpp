// An entry beyond the buffer's budget on the POSIX file system that meets a full disk partway:
// it fails with "Cannot write file" while the blocks after it are still being decoded. (Such
// entries streamed whole are in file_system_conformance_test.cpp, on every file system.)
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <random>

#include "rtl/exception.hpp"
#include "support/scratch_directory.hpp"
#include "support/zip_writer.hpp"
#include "zip/pipeline/tuning.hpp"
#include "zip/pipeline/entry_content.hpp"
#include "zip/zip_file.hpp"

namespace ziptest {
namespace {

using namespace test_support;

rtl::String S(const std::string& utf8) { return rtl::Utf8ToString(utf8); }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Random bytes, repeated beyond the decoder's window: the deflate stream is about as large as
// the content, so compressed bytes and content together are past the budget.
std::string BeyondTheBudget() {
  std::string s(1 << 20, '\0');
  std::mt19937 rng(3);
  for (char& c : s) c = static_cast<char>(rng());
  while (s.size() <= zip::kWholeBudget) s += s.substr(0, 5 << 20);
  return s;
}

// A large deflate entry and a small one after it, written into `dir`/p.zip.
std::string WriteArchive(const std::string& dir, const std::string& content) {
  TestEntry entry;
  entry.name = "big.bin";
  entry.content = content;
  entry.method = 8;
  TestEntry small = entry;
  small.name = "small.bin";
  small.content = content.substr(0, 100000);
  const std::string path = dir + "/p.zip";
  std::ofstream(path, std::ios::binary) << BuildArchive({entry, small}).bytes;
  return path;
}

// A file-size limit stands for a disk that fills up: the writes stop a few blocks in, and the
// extraction fails with the system's text for it.
TEST(PosixLargeEntry, AFullDiskFailsWithCannotWriteFile) {
  ScratchDirectory scratch;
  const std::string archive = WriteArchive(scratch.Text(), BeyondTheBudget());
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = saved;
  limit.rlim_cur = 3 * zip::kBlockSize + 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  std::string failure;
  try {
    zip::TZipFile::ExtractZipFile(S(archive), S(scratch / "out"));
  } catch (const rtl::Exception& e) {
    failure = rtl::StringToUtf8(e.Message());
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(failure,
            "Cannot write file \"" + (scratch / "out/big.bin") + "\". " + std::strerror(EFBIG));
  EXPECT_EQ(ReadAll(scratch / "out/big.bin").size(), limit.rlim_cur) << "written up to the limit";
}

}  // namespace
}  // namespace ziptest
