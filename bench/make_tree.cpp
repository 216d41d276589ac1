// The benchmark's floor for making an extracted tree: the folders and files of SOURCE made again
// under TARGET (which must not exist) with the fewest calls this system allows, on one thread:
// mkdir for a folder; open, write, futimens and close for a file, of the same size, filled
// from one buffer. Nothing is decoded and nothing is read while timed: what is left is what
// creating the files costs, which no extractor can go below.
// Usage: make_tree SOURCE TARGET
// Prints "wall_seconds cpu_seconds folders files".
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

struct Item {
  std::string path;  // below the root
  bool folder;
  size_t size;
};

std::vector<Item>* collected;
size_t rootLength;

int Collect(const char* path, const struct stat* st, int type, struct FTW*) {
  if (std::string(path).size() <= rootLength) return 0;  // the root itself
  std::string below = path + rootLength;
  if (type == FTW_D)
    collected->push_back({below, true, 0});
  else if (type == FTW_F)
    collected->push_back({below, false, static_cast<size_t>(st->st_size)});
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_tree SOURCE TARGET\n");
    return 2;
  }
  std::vector<Item> items;
  collected = &items;
  rootLength = std::string(argv[1]).size();
  if (nftw(argv[1], Collect, 64, FTW_PHYS) != 0) return 1;  // folders before what is in them
  size_t largest = 0, folders = 0;
  for (const Item& item : items) {
    largest = item.size > largest ? item.size : largest;
    folders += item.folder;
  }
  // Written in blocks, as any program writes a large file: one call for 1 GB would cost the
  // system far more than its blocks do.
  constexpr size_t kBlock = 256 * 1024;
  std::vector<char> content(largest < kBlock ? largest + 1 : kBlock, 'x');
  const std::string target = argv[2];
  struct timespec times[2] = {{0, UTIME_OMIT}, {1718454610, 0}};

  auto start = std::chrono::steady_clock::now();
  std::clock_t cpuStart = std::clock();
  if (mkdir(target.c_str(), 0777) != 0) return 1;
  for (const Item& item : items) {
    const std::string path = target + item.path;
    if (item.folder) {
      if (mkdir(path.c_str(), 0777) != 0) return 1;
      continue;
    }
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return 1;
    for (size_t done = 0; done < item.size;) {
      const size_t left = item.size - done;
      ssize_t put = write(fd, content.data(), left < content.size() ? left : content.size());
      if (put <= 0) return 1;
      done += static_cast<size_t>(put);
    }
    if (futimens(fd, times) != 0 || close(fd) != 0) return 1;
  }
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  std::printf("%.6f %.6f %zu %zu\n", wall, cpu, folders, items.size() - folders);
  return 0;
}
