// The benchmark's measure of the archive check: TZipFile::CheckZipFile on the system's own
// file system, which reads and decodes every entry as the extraction would and writes nothing.
// Usage: check_zip ARCHIVE    Prints the seconds taken; on failure the message, exit 1.
#include <chrono>
#include <cstdio>

#include "rtl/exception.hpp"
#include "zip/zip_file.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: check_zip ARCHIVE\n");
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  try {
    zip::TZipFile::CheckZipFile(rtl::Utf8ToString(argv[1]), rtl::String());
  } catch (const rtl::Exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::printf("%.6f\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return 0;
}
