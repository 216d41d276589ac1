// Test support: an in-memory file system that records what an extraction made (directories,
// files with their content, times and attributes, links) and every writing call in order.
// Writes go where the links it holds lead (a link's target read as text from the link's own
// directory, as Windows does); a file created at a link's path replaces the link.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "zip/file_system.hpp"

namespace test_support {

class RecordingFileSystem : public zip::IFileSystem {
 public:
  enum class Kind { Directory, File, Link };
  struct Node {
    Kind kind = Kind::File;
    std::string content;  // files, unless content is not kept
    uint64_t size = 0;    // files
    std::optional<zip::LocalDateTime> time;
    std::optional<uint8_t> attributes;
    rtl::String linkTarget;
    bool linkToDirectory = false;
  };

  void AddArchive(const rtl::String& path, std::string bytes);
  void AddArchive(const rtl::String& path, std::function<std::unique_ptr<zip::IArchive>()> open);
  // Files at these paths cannot be created (as a file in use would).
  std::set<rtl::String> refuseCreate;
  // Keep file content (off for very large entries: only sizes are counted).
  bool keepContent = true;

  std::map<rtl::String, Node> nodes;  // by path as the engine gave it
  std::vector<std::string> writes;    // "mkdir P", "create P", "times P", "attributes P", "link P"

  const Node* Find(const rtl::String& path) const;
  // `path` with every link among its segments replaced by where it leads (the last segment
  // too when `followLast`). A target that climbs above the start keeps its leading "..".
  rtl::String Resolve(const rtl::String& path, bool followLast) const;

  std::unique_ptr<zip::IArchive> OpenArchive(const rtl::String& path) override;
  void ForceDirectories(const rtl::String& dir) override;
  bool DirectoryExists(const rtl::String& path) override;
  std::unique_ptr<zip::IOutputFile> CreateOutputFile(const rtl::String& path) override;
  void SetFileTimes(const rtl::String& path, const zip::LocalDateTime& time) override;
  void SetAttributes(const rtl::String& path, uint8_t attributes) override;
  void CreateLink(const rtl::String& link, const rtl::String& target, bool directory) override;
  rtl::String DecodeOemName(std::string_view bytes) override;

 private:
  std::map<rtl::String, std::function<std::unique_ptr<zip::IArchive>()>> archives_;
};

}  // namespace test_support
