// kelbrin-unzip ARCHIVE [TARGET]: extracts ARCHIVE into TARGET (default: the current
// directory) exactly as the updater does. Prints nothing on success (exit 0); on failure the
// error's message text is the last line on stderr, in UTF-8 (exit 1); a usage error exits 2.
// Control characters of the text (entry names can hold any) are printed escaped, as \n, \t, \r
// and \xHH, and C1 controls as \u0080 to \u009f, so that the message stays one line and no
// terminal sequence gets through.
// KELBRIN_UNZIP_WORKERS=N sets the number of threads that write files (1: everything on the
// main thread, in archive order); by default one per processor, as the updater does.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "platform/system_file_system.hpp"
#include "rtl/exception.hpp"
#include "rtl/text.hpp"
#include "zip/extraction.hpp"

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

std::string Escaped(const std::string& utf8) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    auto c = static_cast<unsigned char>(utf8[i]);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
      auto next = static_cast<unsigned char>(utf8[++i]);  // U+0080 to U+009F
      out += "\\u00";
      out += kHex[next >> 4];
      out += kHex[next & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void PrintLine(const std::string& text) {
  std::string utf8 = Escaped(text);
  std::fwrite(utf8.data(), 1, utf8.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

unsigned Workers() {
  const char* given = std::getenv("KELBRIN_UNZIP_WORKERS");
  return given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : 0;
}

int Run(int argc, const rtl::String& archive, const rtl::String& target) {
  if (argc < 2 || argc > 3 || archive.empty()) {
    PrintLine("usage: kelbrin-unzip ARCHIVE [TARGET]");
    return kUsage;
  }
  try {
    platform::SystemFileSystem fileSystem;
    std::unique_ptr<zip::IArchive> opened = fileSystem.OpenArchive(archive);
    zip::ExtractArchive(*opened, fileSystem, target, {}, Workers());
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
