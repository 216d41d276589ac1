#include "zip/extraction.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "rtl/exception.hpp"
#include "zip/central_directory.hpp"
#include "zip/compression_method.hpp"
#include "zip/deferred_links.hpp"
#include "zip/dos_date_time.hpp"
#include "zip/end_record.hpp"
#include "zip/entry_content.hpp"
#include "zip/entry_name.hpp"
#include "zip/entry_path.hpp"
#include "zip/errors.hpp"
#include "zip/entry_writer.hpp"
#include "zip/local_header.hpp"
#include "zip/messages.hpp"
#include "zip/progress_meter.hpp"

namespace zip {

namespace {

constexpr uint8_t kAttributeVolumeLabel = 0x08;
constexpr uint8_t kAttributeDirectory = 0x10;
constexpr uint8_t kAttributeLink = 0x40;
constexpr uint8_t kHostMsDos = 0;
// Only the low byte of the 16-bit method field chooses the method: 264 is read as 8.
constexpr unsigned kMethodByte = 0xFF;
// No real link target comes near this; a longer one is treated as damage, so memory stays bounded.
constexpr uint64_t kMaxLinkTarget = 1 << 20;

class EntryExtractor {
 public:
  EntryExtractor(IFileSystem& fileSystem, IArchive& archive, const rtl::String& target, ProgressMeter& meter)
      : fs_(fileSystem), archive_(archive), target_(target), meter_(meter) {}

  // Someone listens to the progress: no entry is decoded whole for long without a report.
  void ReportingProgress() {
    buffers_.limits.maxMapped = std::min(buffers_.limits.maxMapped, WholeEntryLimits::kMaxWhileReporting);
  }

  // The steps of one entry, in this order; a step that throws ends the extraction.
  void Extract(const CentralEntry& central) {
    // 1. The local header, also for directories, and then the method.
    LocalHeader local = ReadLocalHeader(archive_, central.localHeaderOffset);
    unsigned method = central.method & kMethodByte;
    RequireReadableMethod(method);
    // 2. The name and where it lands.
    rtl::String name = WithBackslashes(DecodeEntryName(central, local, fs_));
    rtl::String path = MakeEntryPath(target_, name, links_);
    if (path.empty()) return;  // an empty name with an empty target names nothing
    fs_.CheckEntryPath(path);
    // 3. The directories of the path; a path ending in "\" is a directory entry and done.
    size_t slash = path.rfind(u'\\');
    if (slash != rtl::String::npos && slash > 0) EnsureDirectory(path.substr(0, slash));
    if (path.back() == u'\\') {
      deferred_.Supersede(name);
      return;
    }
    // 4. Directory, link or file, by the attributes that only MS-DOS hosts give.
    std::optional<uint8_t> attributes;
    if (central.Host() == kHostMsDos) attributes = static_cast<uint8_t>(central.attributes & ~kAttributeVolumeLabel);
    std::optional<LocalDateTime> time = DecodeDosDateTime(local.dosDateTime);
    if (attributes && (*attributes & kAttributeDirectory)) {
      deferred_.Supersede(name);
      fs_.ForceDirectories(path);
      if (!fs_.DirectoryExists(path)) return;
      if (time) fs_.SetFileTimes(path, *time);
      fs_.SetAttributes(path, *attributes);
    } else if (attributes && (*attributes & kAttributeLink)) {
      ExtractLink(central, local, method, name, path);
    } else {
      deferred_.Supersede(name);
      ExtractFile(central, local, method, path);
      if (time) fs_.SetFileTimes(path, *time);
      if (attributes) fs_.SetAttributes(path, *attributes);
    }
  }

  // Every link of the package, known before the first entry: no entry path and no link target
  // may pass through one, whichever comes first in the archive. An entry whose headers cannot
  // be read here fails in its turn, before any link is made.
  void CollectLinks(const std::vector<CentralEntry>& entries) {
    for (const CentralEntry& central : entries) {
      if (central.Host() != kHostMsDos || (central.attributes & kAttributeDirectory) ||
          !(central.attributes & kAttributeLink))
        continue;
      try {
        LocalHeader local = ReadLocalHeader(archive_, central.localHeaderOffset);
        rtl::String name = WithBackslashes(DecodeEntryName(central, local, fs_));
        if (name.empty() || name.back() == u'\\') continue;  // a directory entry
        if (ResolveContentCheck(central, local).size == 0) continue;  // makes nothing
        links_.Add(name);
      } catch (const rtl::Exception&) {
      }
    }
  }

  // After every other entry, so that nothing is ever written through a link of the package.
  void CreateLinks() { deferred_.CreateAll(fs_); }

 private:
  // Entries mostly come folder by folder: a folder this extraction made stays there (nothing
  // later removes a real directory), so only a change of folder asks the file system again.
  void EnsureDirectory(const rtl::String& dir) {
    if (dir == lastDirectory_) return;
    fs_.ForceDirectories(dir);
    lastDirectory_ = dir;
  }

  void ExtractFile(const CentralEntry& central, const LocalHeader& local, unsigned method, const rtl::String& path) {
    auto file = fs_.CreateFile(path);
    if (local.Encrypted()) throw WrongPassword(messages::kWrongPassword);
    ContentCheck check = ResolveContentCheck(central, local);
    WriteEntryContent(archive_, local.dataOffset, central.compressedSize, method, check, buffers_, *file,
                      [this](size_t count) { meter_.Content(count); });
    file->Close();
  }

  void ExtractLink(const CentralEntry& central, const LocalHeader& local, unsigned method, const rtl::String& name,
                   const rtl::String& path) {
    std::string content;
    try {
      ContentCheck check = ResolveContentCheck(central, local);
      if (check.size == 0) return;  // an empty link creates nothing
      if (local.Encrypted()) throw WrongPassword(messages::kWrongPassword);
      if (check.size > kMaxLinkTarget) throw DamagedData(messages::kReadingZip);
      ReadEntryContent(archive_, local.dataOffset, central.compressedSize, method, check, buffers_,
                       [this, &content](const uint8_t* data, size_t count) {
                         content.append(reinterpret_cast<const char*>(data), count);
                         meter_.Content(count);
                       });
    } catch (const rtl::Exception& e) {
      if (e.Kind() == rtl::ErrorKind::WrongPassword) throw;
      throw DamagedData(messages::kReadingZip);
    }
    rtl::String linkTarget = WithBackslashes(rtl::Utf8ToString(content));
    CheckLinkTarget(target_, name, linkTarget, links_);
    deferred_.Defer(name, path, linkTarget);
  }

  IFileSystem& fs_;
  IArchive& archive_;
  const rtl::String& target_;
  ProgressMeter& meter_;
  ContentBuffers buffers_;
  CreatedLinks links_;
  rtl::String lastDirectory_;  // the folder made for the previous entry
  DeferredLinks deferred_;
};

}  // namespace

void ExtractArchive(IArchive& archive, IFileSystem& fileSystem, const rtl::String& target,
                    const ProgressReporting& progress) {
  CentralDirectoryLocation location = LocateCentralDirectory(archive);
  std::vector<CentralEntry> entries = ReadCentralDirectory(archive, location.offset, location.entryCount);
  ProgressMeter meter(progress, entries);
  EntryExtractor extractor(fileSystem, archive, target, meter);
  extractor.CollectLinks(entries);
  if (progress.OnProgress) extractor.ReportingProgress();
  for (const CentralEntry& entry : entries) {
    meter.BeginEntry(entry.uncompressedSize);
    extractor.Extract(entry);
    meter.EndEntry();
  }
  extractor.CreateLinks();
}

}  // namespace zip
