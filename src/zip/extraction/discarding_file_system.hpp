// A file system that reads as the real one does and writes nothing: the archive check runs
// the extraction's own walk over it.
#pragma once
#include "zip/file_system.hpp"

namespace zip {

class DiscardingFileSystem : public IFileSystem {
 public:
  explicit DiscardingFileSystem(IFileSystem& real) : real_(real) {}

  std::unique_ptr<IArchive> OpenArchive(const rtl::String& path) override {
    return real_.OpenArchive(path);
  }
  bool DirectoryExists(const rtl::String& path) override { return real_.DirectoryExists(path); }
  rtl::String DecodeOemName(std::string_view bytes) override { return real_.DecodeOemName(bytes); }
  void CheckEntryPath(const rtl::String& path) override { real_.CheckEntryPath(path); }

  void ForceDirectories(const rtl::String&) override {}
  std::unique_ptr<IOutputFile> CreateOutputFile(const rtl::String&) override;
  void SetFileTimes(const rtl::String&, const LocalDateTime&) override {}
  void SetAttributes(const rtl::String&, uint8_t) override {}
  void CreateLink(const rtl::String&, const rtl::String&, bool) override {}

 private:
  IFileSystem& real_;
};

}  // namespace zip
