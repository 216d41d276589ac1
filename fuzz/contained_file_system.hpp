// An in-memory file system for fuzzing the ZIP engine that contains what it writes. It holds
// one read-only archive and a tree of directories, files (their sizes only) and symbolic links,
// and it guards the one property that matters most: nothing is ever written outside the target
// directory. Paths are resolved the way Windows would (both separators, "." and "..", ASCII
// case folded, the links it created followed); a write that would land outside aborts the
// process so the fuzzer records it. A file created at a link's path replaces the link, as the
// engine's file systems promise. The total bytes written are capped so that archive bombs end
// with an error instead of exhausting memory. Every method may be called from several threads
// at once; the engine is told so (ConcurrentFiles) once AllowConcurrentFiles is called.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "rtl/exception.hpp"
#include "zip/file_system.hpp"

namespace fuzz {

class ContainedFileSystem : public zip::IFileSystem {
 public:
  // `archive` is copied. `target` is a relative directory name.
  ContainedFileSystem(rtl::String archivePath, const uint8_t* archive, size_t archiveSize,
                      rtl::String target, uint64_t maxBytesWritten);

  std::unique_ptr<zip::IArchive> OpenArchive(const rtl::String& path) override;
  void ForceDirectories(const rtl::String& dir) override;
  bool DirectoryExists(const rtl::String& path) override;
  std::unique_ptr<zip::IOutputFile> CreateOutputFile(const rtl::String& path) override;
  void SetFileTimes(const rtl::String& path, const zip::LocalDateTime& time) override;
  void SetAttributes(const rtl::String& path, uint8_t attributes) override;
  void CreateLink(const rtl::String& link, const rtl::String& target, bool directory) override;
  rtl::String DecodeOemName(std::string_view bytes) override;
  bool ConcurrentFiles() const override { return concurrent_; }

  // From now on the engine may write files on its workers.
  void AllowConcurrentFiles() { concurrent_ = true; }

  // From now on a link must be the last kind of write: a directory, file, time or attribute
  // after the first link aborts the process, as a write outside the target does. The
  // extraction makes its links after every other entry, so nothing is written through one.
  void RequireLinksLast() { linksLast_ = true; }

  // What an extraction left behind, for tests of the file system itself.
  enum class Kind { Directory, File, Link };
  std::optional<Kind> KindOf(const rtl::String& path);
  uint64_t SizeOf(const rtl::String& path);  // of a file; 0 for anything else
  uint64_t BytesWritten() const { return log_->bytes; }
  // True once a write was refused (no room, no parent, a directory in the way): failures that
  // only writing shows.
  bool WriteFailed() const { return log_->failed; }
  // True once a write was refused for the cap: which entry meets it first may depend on the
  // order in which workers write.
  bool CapReached() const { return log_->capReached; }
  size_t NodeCount() const { return nodes_.size(); }
  // Everything the extraction left, one line per name in name order: kind, size and a digest
  // of the content of files, times, attributes, the target of links.
  std::string Tree() const;

  // Shared with the open files.
  struct WriteLog {
    uint64_t bytes = 0;
    uint64_t limit;
    bool failed = false;
    bool capReached = false;
    // Held by every method and every write of an open file.
    std::recursive_mutex mutex;
  };

  struct Node {
    Kind kind;
    uint64_t size = 0;       // files
    rtl::String linkTarget;  // links, as given
    uint64_t digest = 0;     // files: a hash of the content
    std::optional<zip::LocalDateTime> time;
    std::optional<uint8_t> attributes;
  };

 private:
  using Components = std::vector<rtl::String>;  // case-folded names from the root
  enum class Follow { All, AllButLast };
  struct Resolved {
    enum { Ok, Outside, Loop, NotADirectory } status;
    Components components;
  };

  // How ".." reads after a link: Windows splices the link's target into the path as text and
  // then drops ".." with the name before it; POSIX climbs from wherever the link led.
  enum class Semantics { Windows, Posix };
  Resolved Resolve(const rtl::String& path, Follow follow, Semantics semantics) const;
  Resolved Walk(Components start, Follow follow, Semantics semantics) const;
  // Resolves a path that is about to be written and aborts when it lies outside the target.
  Resolved ResolveForWrite(const rtl::String& path, Follow follow, const char* operation) const;
  // Aborts when links must come last and one has been made.
  void RequireNoLinkYet(const char* operation) const;
  // Notes the refusal and returns the error to throw.
  rtl::Exception Refuse(rtl::String message) const;
  bool InsideTarget(const Components& c) const;
  std::shared_ptr<Node> Find(const Components& c) const;

  rtl::String archivePath_;
  std::shared_ptr<const std::string> archive_;
  Components target_;
  std::shared_ptr<WriteLog> log_;
  std::map<Components, std::shared_ptr<Node>> nodes_;  // the root directory is implicit
  bool linksLast_ = false;
  bool linkMade_ = false;
  bool concurrent_ = false;
};

}  // namespace fuzz
