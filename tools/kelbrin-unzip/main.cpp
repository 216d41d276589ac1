// kelbrin-unzip, the ZIP engine and the staged update from the command line:
//   kelbrin-unzip ARCHIVE [TARGET]
//     extracts ARCHIVE into TARGET (default: the current directory) exactly as the updater's
//     engine does, directly, without the staging;
//   kelbrin-unzip --update ARCHIVE TARGET [EXECUTABLE]
//     updates TARGET from ARCHIVE exactly as the updater unpacks: the folder's lock, the
//     recovery of an ended run, the staging folder named after ARCHIVE's file name without
//     ".zip", the swap (EXECUTABLE, when given, moved aside to "<name>_old<ext>" in TARGET
//     first) and the removal, with the lock held to the end;
//   kelbrin-unzip --recover BASE TARGET [EXECUTABLE]
//     takes the lock and only finishes or undoes what an ended update of BASE left in TARGET.
// Prints nothing on success (exit 0); on failure the error's message text is the last line on
// stderr, in UTF-8 (exit 1); a usage error exits 2.
// Control characters of the text (entry names can hold any) are printed escaped, as \n, \t, \r
// and \xHH, and C1 controls as \u0080 to \u009f, so that the message stays one line and no
// terminal sequence gets through.
// KELBRIN_UNZIP_WORKERS=N sets the number of threads that write files (1: everything on the
// main thread, in archive order); by default one per processor, as the updater does.
// KELBRIN_UNZIP_LOCK_WAIT_MS=N sets how long --update and --recover wait for the lock of a
// folder that another run holds (default 60 s, as the updater waits).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "platform/system_file_system.hpp"
#include "rtl/exception.hpp"
#include "rtl/text.hpp"
#include "staged_run.hpp"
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
    } else if (c == 0xC2 && i + 1 < utf8.size() &&
               static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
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

std::chrono::milliseconds LockWait() {
  const char* given = std::getenv("KELBRIN_UNZIP_LOCK_WAIT_MS");
  return given ? std::chrono::milliseconds(std::strtoull(given, nullptr, 10))
               : tools::StagedRun{}.lockWait;
}

void Extract(const rtl::String& archive, const rtl::String& target) {
  platform::SystemFileSystem fileSystem;
  std::unique_ptr<zip::IArchive> opened = fileSystem.OpenArchive(archive);
  zip::ExtractArchive(*opened, fileSystem, target, {}, Workers());
}

// args: the arguments after the program's name.
int Run(const std::vector<rtl::String>& args) {
  const bool update = !args.empty() && args[0] == u"--update";
  const bool recover = !args.empty() && args[0] == u"--recover";
  const bool staged = update || recover;
  const bool valid =
      staged ? (args.size() == 3 || args.size() == 4) && !args[1].empty() && !args[2].empty()
             : (args.size() == 1 || args.size() == 2) && !args[0].empty();
  if (!valid) {
    PrintLine(
        "usage: kelbrin-unzip ARCHIVE [TARGET] | --update ARCHIVE TARGET [EXECUTABLE] | "
        "--recover BASE TARGET [EXECUTABLE]");
    return kUsage;
  }
  try {
    if (staged) {
      tools::StagedRun run;
      run.target = args[2];
      if (args.size() == 4) run.executable = args[3];
      run.lockWait = LockWait();
      if (update) {
        tools::RunUpdate(args[1], run);
      } else {
        tools::RunRecovery(args[1], run);
      }
    } else {
      Extract(args[0], args.size() == 2 ? args[1] : rtl::String());
    }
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
  std::vector<rtl::String> args;
  for (int i = 1; i < argc; ++i) args.push_back(rtl::FromW(argv[i]));
  return Run(args);
}
#else
int main(int argc, char** argv) {
  std::vector<rtl::String> args;
  for (int i = 1; i < argc; ++i) args.push_back(rtl::Utf8ToString(argv[i]));
  return Run(args);
}
#endif
