// Test support: everything below a folder as text, by relative path: kind, mode, and for files
// their bytes and last-write time, for links their target. Directories count by kind and mode
// alone (adding and removing entries changes their times).
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace updatetest {

using Tree = std::map<std::string, std::string>;

inline Tree Snapshot(const std::filesystem::path& root) {
  Tree tree;
  for (auto it = std::filesystem::recursive_directory_iterator(root);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    const std::string path = it->path().string();
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    std::string d = "mode " + std::to_string(st.st_mode & 07777);
    if (S_ISLNK(st.st_mode)) {
      d = "link -> " + std::filesystem::read_symlink(it->path()).string();
    } else if (S_ISDIR(st.st_mode)) {
      d = "dir " + d;
    } else {
      std::ifstream in(path, std::ios::binary);
      d = "file " + d + " mtime " + std::to_string(st.st_mtim.tv_sec) + "." +
          std::to_string(st.st_mtim.tv_nsec) + " bytes " +
          std::string(std::istreambuf_iterator<char>(in), {});
    }
    tree[std::filesystem::relative(it->path(), root).string()] = d;
  }
  return tree;
}

// The names in `tree` that differ from `other`, for a readable failure.
inline std::string Differences(const Tree& tree, const Tree& other) {
  std::string out;
  for (const auto& [path, d] : tree) {
    auto it = other.find(path);
    if (it == other.end())
      out += "  only in the first: " + path + "\n";
    else if (it->second != d)
      out +=
          "  differs: " + path + " (" + d.substr(0, 60) + " / " + it->second.substr(0, 60) + ")\n";
  }
  for (const auto& [path, d] : other)
    if (!tree.count(path)) out += "  only in the second: " + path + "\n";
  return out;
}

}  // namespace updatetest
