// kelbrin-unzip ARCHIVE [TARGET]: extracts ARCHIVE into TARGET (default: the current
// directory) exactly as the updater does. Prints nothing on success (exit 0); on failure the
// error's message text is the last line on stderr, in UTF-8 (exit 1); a usage error exits 2.
#include <cstdio>
#include <exception>
#include <string>

#include "rtl/exception.hpp"
#include "rtl/text.hpp"
#include "zip/zip_file.hpp"

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

void PrintLine(const std::string& utf8) {
  std::fwrite(utf8.data(), 1, utf8.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

int Run(int argc, const rtl::String& archive, const rtl::String& target) {
  if (argc < 2 || argc > 3 || archive.empty()) {
    PrintLine("usage: kelbrin-unzip ARCHIVE [TARGET]");
    return kUsage;
  }
  try {
    zip::TZipFile::ExtractZipFile(archive, target);
    return 0;
  } catch (const rtl::Exception& e) {
    PrintLine(rtl::StringToUtf8(e.Message()));
  } catch (const std::exception& e) {
    PrintLine(e.what());
  }
  return kFailed;
}

}  // namespace

#ifdef _WIN32
#include "rtl/wide.hpp"

int wmain(int argc, wchar_t** argv) {
  return Run(argc, argc > 1 ? rtl::FromW(argv[1]) : rtl::String(), argc > 2 ? rtl::FromW(argv[2]) : rtl::String());
}
#else
int main(int argc, char** argv) {
  return Run(argc, argc > 1 ? rtl::Utf8ToString(argv[1]) : rtl::String(),
             argc > 2 ? rtl::Utf8ToString(argv[2]) : rtl::String());
}
#endif
