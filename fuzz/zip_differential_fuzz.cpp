// libFuzzer target: the input is a ZIP archive, extracted twice into the in-memory file system
// that contains what it writes (contained_file_system.hpp), which lets the engine write files
// on its workers: once with one worker, once with four. Whatever the workers, the outcome must
// be the same: the same failure text or success, and after a success the same tree (names,
// kinds, sizes and content, times, attributes, links). After a failure the workers may have
// written entries beyond the failing one, so only the text is compared; and when the cap on
// bytes written stopped either run, which entry meets it first depends on the order of the
// writes, so nothing is compared.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "fuzz/contained_file_system.hpp"
#include "rtl/exception.hpp"
#include "zip/extraction.hpp"

namespace {

// As the other target: far beyond every real test archive; a bomb stops here.
constexpr uint64_t kMaxBytesWritten = 16ull << 20;
const rtl::String kArchive = u"archive.zip";
const rtl::String kTarget = u"target";

struct Run {
  std::optional<rtl::String> failure;
  std::string tree;
  bool capReached = false;
};

Run Extract(const uint8_t* data, size_t size, unsigned workers) {
  fuzz::ContainedFileSystem fileSystem(kArchive, data, size, kTarget, kMaxBytesWritten);
  fileSystem.RequireLinksLast();
  fileSystem.AllowConcurrentFiles();
  Run run;
  try {
    std::unique_ptr<zip::IArchive> archive = fileSystem.OpenArchive(kArchive);
    zip::ExtractArchive(*archive, fileSystem, kTarget, {}, workers);
  } catch (const rtl::Exception& e) {
    run.failure = e.Message();
  }
  run.tree = fileSystem.Tree();
  run.capReached = fileSystem.CapReached();
  return run;
}

std::string Text(const std::optional<rtl::String>& failure) {
  return failure ? "\"" + rtl::StringToUtf8(*failure) + "\"" : std::string("success");
}

[[noreturn]] void Finding(const char* what, const std::string& one, const std::string& four) {
  std::fprintf(stderr, "==kelbrin-fuzz== CONTRACT: %s with 1 and 4 workers:\n%s\n-- / --\n%s\n",
               what, one.c_str(), four.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Run one = Extract(data, size, 1);
  const Run four = Extract(data, size, 4);
  // KELBRIN_FUZZ_PRINT=1 shows each input's outcomes, for reading a finding or a seed.
  static const bool print = std::getenv("KELBRIN_FUZZ_PRINT") != nullptr;
  if (print)
    std::fprintf(stderr, "1 worker: %s\n4 workers: %s\n", Text(one.failure).c_str(),
                 Text(four.failure).c_str());
  if (one.capReached || four.capReached) return 0;
  if (one.failure != four.failure)
    Finding("the outcomes differ", Text(one.failure), Text(four.failure));
  if (!one.failure && one.tree != four.tree) Finding("the trees differ", one.tree, four.tree);
  return 0;
}
