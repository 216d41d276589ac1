// libFuzzer target: the input is a ZIP archive, extracted into an in-memory file system that
// aborts on any write outside the target directory and caps the bytes written.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/memory_file_system.hpp"
#include "rtl/exception.hpp"
#include "zip/zip_file.hpp"

namespace {

// Enough for every real test archive; an archive bomb stops here with an error.
constexpr uint64_t kMaxBytesWritten = 64ull << 20;

void Extract(const uint8_t* data, size_t size) {
  fuzz::MemoryFileSystem fs(u"archive.zip", data, size, u"target", kMaxBytesWritten);
  try {
    zip::TZipFile::ExtractZipFile(u"archive.zip", u"target", fs);
  } catch (const rtl::Exception& e) {
    // Every failure reaches the user as a text of its own.
    if (e.Message().empty()) {
      std::fprintf(stderr, "==kelbrin-fuzz== CONTRACT: a failure without a message\n");
      std::abort();
    }
  }
  // Any other exception escapes and ends the run: the engine raises rtl::Exception only.
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Extract(data, size);
  return 0;
}
