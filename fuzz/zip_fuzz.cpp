// libFuzzer target: the input is a ZIP archive. It is extracted as the programs extract, with
// their workers writing files, into an in-memory file system that aborts on any write outside
// the target directory and on any write after a link (links come last) and caps the bytes
// written, then checked without writing; the check must report exactly what the extraction
// reported.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "fuzz/contained_file_system.hpp"
#include "rtl/exception.hpp"
#include "zip/zip_file.hpp"

namespace {

// Far beyond every real test archive and 256 turns of the largest decoder window; an archive
// bomb stops here with an error instead of slowing the fuzzer down.
constexpr uint64_t kMaxBytesWritten = 16ull << 20;
const rtl::String kArchive = u"archive.zip";
const rtl::String kTarget = u"target";

[[noreturn]] void Finding(const char* what, const std::optional<rtl::String>& a,
                          const std::optional<rtl::String>& b) {
  auto text = [](const std::optional<rtl::String>& m) {
    return m ? "\"" + rtl::StringToUtf8(*m) + "\"" : std::string("success");
  };
  std::fprintf(stderr, "==kelbrin-fuzz== CONTRACT: %s: %s / %s\n", what, text(a).c_str(),
               text(b).c_str());
  std::abort();
}

// The failure's text, or nothing on success. Any other exception escapes and ends the run:
// the engine raises rtl::Exception only.
template <typename Run>
std::optional<rtl::String> Outcome(Run run) {
  try {
    run();
    return std::nullopt;
  } catch (const rtl::Exception& e) {
    if (e.Message().empty()) Finding("a failure without a message", rtl::String(), std::nullopt);
    return e.Message();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ContainedFileSystem extracted(kArchive, data, size, kTarget, kMaxBytesWritten);
  extracted.RequireLinksLast();
  extracted.AllowConcurrentFiles();
  std::optional<rtl::String> extraction =
      Outcome([&] { zip::TZipFile::ExtractZipFile(kArchive, kTarget, extracted); });
  // KELBRIN_FUZZ_PRINT=1 shows each input's outcome, for reading a finding or a seed.
  static const bool print = std::getenv("KELBRIN_FUZZ_PRINT") != nullptr;
  if (print) {
    std::fprintf(stderr, "extraction: %s, %llu bytes written\n",
                 extraction ? rtl::StringToUtf8(*extraction).c_str() : "success",
                 static_cast<unsigned long long>(extracted.BytesWritten()));
  }

  // The check finds every failure but those that only writing shows; when the extraction met
  // none of those, both walks must end alike. (Otherwise the check would go on past the point
  // where the byte cap stopped the extraction, with no bound of its own.)
  if (!extracted.WriteFailed()) {
    fuzz::ContainedFileSystem checked(kArchive, data, size, kTarget, kMaxBytesWritten);
    checked.RequireLinksLast();
    std::optional<rtl::String> check =
        Outcome([&] { zip::TZipFile::CheckZipFile(kArchive, kTarget, checked); });
    if (check != extraction) Finding("the check and the extraction disagree", check, extraction);
    if (checked.NodeCount() != 0) Finding("the check wrote", std::nullopt, std::nullopt);
  }
  return 0;
}
