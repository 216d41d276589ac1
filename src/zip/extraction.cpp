#include "zip/extraction.hpp"

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <optional>
#include <string>

#include "rtl/exception.hpp"
#include "zip/format/central_directory.hpp"
#include "zip/decode/compression_method.hpp"
#include "zip/format/dos_attributes.hpp"
#include "zip/extraction/deferred_links.hpp"
#include "zip/format/dos_date_time.hpp"
#include "zip/format/end_record.hpp"
#include "zip/pipeline/entry_content.hpp"
#include "zip/format/entry_name.hpp"
#include "zip/extraction/entry_path.hpp"
#include "zip/pipeline/entry_workers.hpp"
#include "zip/errors.hpp"
#include "zip/extraction/existing_folders.hpp"
#include "zip/format/local_header.hpp"
#include "zip/messages.hpp"
#include "zip/pipeline/pending_files.hpp"
#include "zip/extraction/progress_meter.hpp"
#include "zip/pipeline/read_ahead_archive.hpp"
#include "zip/pipeline/tuning.hpp"

namespace zip {

namespace {

constexpr uint8_t kHostMsDos = 0;
// Only the low byte of the 16-bit method field chooses the method: 264 is read as 8.
constexpr unsigned kMethodByte = 0xFF;
// No real link target comes near this; a longer one is treated as damage, so memory stays bounded.
constexpr uint64_t kMaxLinkTarget = 1 << 20;

// What the walk knows of an entry before it touches the file system.
struct PlannedEntry {
  LocalHeader local;
  unsigned method = 0;
  rtl::String name;  // "\" separators
  rtl::String path;
  bool alone = false;  // may be reached under another name (ExistingFolders): written alone
};

// A file entry to be written, on this thread or a worker's.
struct FileEntry {
  const CentralEntry* central;
  LocalHeader local;
  unsigned method;
  rtl::String path;
  std::optional<LocalDateTime> time;
  std::optional<uint8_t> attributes;
};

// The file's steps: created, content written, timed, closed, then its attributes. `created`,
// when given, is set once the file exists.
void WriteFileEntry(IFileSystem& fs, IArchive& archive, const FileEntry& entry,
                    ContentBuffers& buffers, const WrittenContent& written,
                    std::atomic<bool>* created = nullptr) {
  bool timed;
  {
    auto file = fs.CreateOutputFile(entry.path);
    if (created) created->store(true);
    if (entry.local.Encrypted()) throw WrongPassword(messages::kWrongPassword);
    ContentCheck check = ResolveContentCheck(*entry.central, entry.local);
    WriteEntryContent(archive, entry.local.dataOffset, entry.central->compressedSize, entry.method,
                      check, buffers, *file, written);
    timed = !entry.time || file->SetTimes(*entry.time);
    file->Close();
  }
  if (!timed) fs.SetFileTimes(entry.path, *entry.time);
  if (entry.attributes) fs.SetAttributes(entry.path, *entry.attributes);
}

class EntryExtractor {
 public:
  EntryExtractor(IFileSystem& fileSystem, IArchive& archive, const rtl::String& target)
      : fs_(fileSystem), archive_(archive), target_(target) {}

  // Where the content decoded on this thread is counted, for the entry in hand.
  WrittenContent counted;
  // The buffers of entries read on this thread.
  ContentBuffers buffers;
  // Files are written beside each other: those below a folder that was already there are told.
  bool besideEachOther = false;

  // The steps of one entry, in this order; a step that throws ends the extraction.
  void Extract(const CentralEntry& central) {
    std::optional<PlannedEntry> planned = Plan(central);
    if (!planned) return;
    std::optional<FileEntry> file = Apply(central, *planned);
    if (file) WriteFileEntry(fs_, archive_, *file, buffers, counted);
  }

  // Steps 1 and 2, which only read: the local header, the method, the name and the path.
  // Nothing when the entry names nothing.
  std::optional<PlannedEntry> Plan(const CentralEntry& central) {
    // 1. The local header, also for directories, and then the method.
    PlannedEntry entry;
    entry.local = ReadLocalHeader(archive_, central.localHeaderOffset);
    entry.method = central.method & kMethodByte;
    RequireReadableMethod(entry.method);
    // 2. The name and where it lands.
    entry.name = WithBackslashes(DecodeEntryName(central, entry.local, fs_));
    entry.path = MakeEntryPath(target_, entry.name, links_);
    if (entry.path.empty())
      return std::nullopt;  // an empty name with an empty target names nothing
    fs_.CheckEntryPath(entry.path);
    if (besideEachOther)
      entry.alone = existing_.Below(fs_, entry.path, entry.path.size() - entry.name.size());
    return entry;
  }

  // Steps 3 and 4 but the writing of a file, which is returned to be done.
  std::optional<FileEntry> Apply(const CentralEntry& central, PlannedEntry& entry) {
    const rtl::String& path = entry.path;
    const rtl::String& name = entry.name;
    // 3. The directories of the path; a path ending in "\" is a directory entry and done.
    size_t slash = path.rfind(u'\\');
    if (slash != rtl::String::npos && slash > 0) EnsureDirectory(path.substr(0, slash));
    if (path.back() == u'\\') {
      deferred_.Supersede(name);
      return std::nullopt;
    }
    // 4. Directory, link or file, by the attributes that only MS-DOS hosts give.
    std::optional<uint8_t> attributes;
    if (central.Host() == kHostMsDos)
      attributes = static_cast<uint8_t>(central.attributes & ~dos_attributes::kVolumeLabel);
    std::optional<LocalDateTime> time = DecodeDosDateTime(entry.local.dosDateTime);
    if (attributes && (*attributes & dos_attributes::kDirectory)) {
      deferred_.Supersede(name);
      if (besideEachOther)
        existing_.Below(fs_, path + u'\\', path.size() - name.size());  // made here, or not
      fs_.ForceDirectories(path);
      if (!fs_.DirectoryExists(path)) return std::nullopt;
      if (time) fs_.SetFileTimes(path, *time);
      fs_.SetAttributes(path, *attributes);
    } else if (attributes && (*attributes & dos_attributes::kLink)) {
      ExtractLink(central, entry.local, entry.method, name, path);
    } else {
      deferred_.Supersede(name);
      return FileEntry{&central, std::move(entry.local), entry.method, path, time, attributes};
    }
    return std::nullopt;
  }

  // Every link of the package, known before the first entry: no entry path and no link target
  // may pass through one, whichever comes first in the archive. An entry whose headers cannot
  // be read here fails in its turn, before any link is made.
  void CollectLinks(const std::vector<CentralEntry>& entries) {
    for (const CentralEntry& central : entries) {
      if (central.Host() != kHostMsDos || (central.attributes & dos_attributes::kDirectory) ||
          !(central.attributes & dos_attributes::kLink))
        continue;
      try {
        LocalHeader local = ReadLocalHeader(archive_, central.localHeaderOffset);
        rtl::String name = WithBackslashes(DecodeEntryName(central, local, fs_));
        if (name.empty() || name.back() == u'\\') continue;           // a directory entry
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

  void ExtractLink(const CentralEntry& central, const LocalHeader& local, unsigned method,
                   const rtl::String& name, const rtl::String& path) {
    std::string content;
    try {
      ContentCheck check = ResolveContentCheck(central, local);
      if (check.size == 0) return;  // an empty link creates nothing
      if (local.Encrypted()) throw WrongPassword(messages::kWrongPassword);
      if (check.size > kMaxLinkTarget) throw DamagedData(messages::kReadingZip);
      ReadEntryContent(archive_, local.dataOffset, central.compressedSize, method, check, buffers,
                       [this, &content](const uint8_t* data, size_t count) {
                         content.append(reinterpret_cast<const char*>(data), count);
                         counted(count);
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
  CreatedLinks links_;
  rtl::String lastDirectory_;  // the folder made for the previous entry
  DeferredLinks deferred_;
  ExistingFolders existing_;
};

}  // namespace

namespace {

// The walk on this thread with every file written on it, in archive order.
void ExtractHere(const std::vector<CentralEntry>& entries, EntryExtractor& extractor,
                 ProgressMeter& meter) {
  extractor.counted = [&meter](size_t count) { meter.Content(count); };
  for (const CentralEntry& entry : entries) {
    meter.BeginEntry(entry.uncompressedSize);
    extractor.Extract(entry);
    meter.EndEntry();
  }
}

// A file handed to the workers since the walk last waited for them all.
struct HandedFile {
  HandedFile(size_t index, FileEntry file, SharedProgress& shared)
      : index(index),
        file(std::move(file)),
        counted(shared, this->file.central->uncompressedSize) {}
  size_t index;  // in archive order
  FileEntry file;
  SharedProgress::Entry counted;     // its content counts once, however often it is written
  std::atomic<bool> created{false};  // its file was created by this extraction
  bool retried = false;              // written a second time, alone
};

// A failure that may come from what the files written beside the entry took (space, inodes, a
// quota), which a walk in archive order would not have taken yet.
bool MayComeFromOthers(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const rtl::Exception& e) {
    return e.Kind() == rtl::ErrorKind::CannotWrite || e.Kind() == rtl::ErrorKind::CannotCreate;
  } catch (...) {
  }
  return false;
}

// The walk on this thread with the files written by `workers`; the progress is reported here.
// False, with nothing done, when no worker could be started.
bool ExtractWithWorkers(const std::vector<CentralEntry>& entries, EntryExtractor& extractor,
                        ProgressMeter& meter, IFileSystem& fileSystem, IArchive& archive,
                        unsigned workers, const ProgressReporting& progress) {
  SharedProgress shared;
  // Declared before the pool, so that the pool's end (which waits for the workers) comes first
  // whatever ends the walk, a handler's exception included: the workers' jobs refer to them.
  std::deque<HandedFile> handed;  // since the walk last waited; never moved while workers run
  EntryWorkers pool(workers, fileSystem.ConcurrentFiles());
  if (!pool.Started()) return false;
  extractor.besideEachOther = true;
  auto pump = [&meter, &shared] { meter.Report(shared.ContentDone(), shared.EntriesDone()); };
  PendingFiles pending;
  auto submit = [&](HandedFile& h) {
    pool.Submit(
        h.index, h.file.central->uncompressedSize, h.counted,
        [&fileSystem, &archive, &h](ContentBuffers& buffers, const WrittenContent& written) {
          WriteFileEntry(fileSystem, archive, h.file, buffers, written, &h.created);
        });
  };
  // With the workers idle, after a failure: the files of the entries after it in archive order
  // are deleted, so that the folder holds what archive order leaves. A failure that may come
  // from the files beside it counts only once its entry, written again alone, fails again, as
  // it would in archive order; after a success the later entries are written again. True when
  // no failure is left.
  auto settle = [&]() -> bool {
    for (;;) {
      const std::optional<size_t> failed = pool.FailedIndex();
      if (!failed) return true;
      for (HandedFile& h : handed) {
        if (h.index <= *failed || !h.created.exchange(false)) continue;
        try {
          fileSystem.DeleteEntry(h.file.path);
        } catch (const rtl::Exception&) {
          // left as it is: at worst the folder holds a file that archive order would not
        }
      }
      auto it = std::find_if(handed.begin(), handed.end(),
                             [&](const HandedFile& h) { return h.index == *failed; });
      if (it == handed.end() || it->retried || !MayComeFromOthers(pool.Failure())) return false;
      HandedFile& again = *it;
      again.retried = true;
      pool.ClearFailure();
      try {
        WriteFileEntry(fileSystem, archive, again.file, extractor.buffers,
                       [&again](size_t count) { again.counted.Content(count); });
        again.counted.Done();
      } catch (...) {
        pool.Fail(*failed, std::current_exception());
        return false;
      }
      for (HandedFile& h : handed) {
        if (h.index > *failed) submit(h);
      }
      pool.Wait(pump, progress.intervalMs);
    }
  };
  size_t handedOn = 0;  // since the walk last waited
  size_t i = 0;
  bool stop = false;
  for (;;) {
    for (; i < entries.size() && !pool.Failed(); ++i) {
      const CentralEntry& central = entries[i];
      SharedProgress::Entry counted(shared, central.uncompressedSize);
      extractor.counted = [&counted](size_t count) { counted.Content(count); };
      std::optional<PlannedEntry> planned;
      try {
        planned = extractor.Plan(central);
      } catch (...) {
        pool.Fail(i, std::current_exception());
        break;
      }
      // A file that may have another name waits for every pending file, and every later one for it.
      if (planned && (pending.MustWait(planned->name) || (planned->alone && !pending.Empty()) ||
                      handedOn == kMaxHandedOn)) {
        pool.Wait(pump, progress.intervalMs);
        if (!settle()) {
          stop = true;
          break;
        }
        pending.Clear();
        handed.clear();
        handedOn = 0;
      }
      std::optional<FileEntry> file;
      try {
        if (planned) file = extractor.Apply(central, *planned);
      } catch (...) {
        pool.Fail(i, std::current_exception());
        break;
      }
      if (file) {
        pending.Add(planned->name, planned->alone);
        ++handedOn;
        submit(handed.emplace_back(i, std::move(*file), shared));
      } else {
        counted.Done();
      }
      pump();
    }
    extractor.counted = nullptr;
    pool.Wait(pump, progress.intervalMs);
    // The walk goes on from where a failure stopped it once that failure is gone; an entry it
    // failed on itself is planned again.
    if (stop || !settle() || i >= entries.size()) break;
  }
  pool.RethrowFailure();
  return true;
}

}  // namespace

void ExtractArchive(IArchive& opened, IFileSystem& fileSystem, const rtl::String& target,
                    const ProgressReporting& progress, unsigned workers) {
  // Headers, names and small entries' data come from windows of the archive read ahead: one
  // for this thread, one for each worker that reads.
  ReadAheadArchive archive(opened, kMaxWorkers + 1);
  CentralDirectoryLocation location = LocateCentralDirectory(archive);
  std::vector<CentralEntry> entries =
      ReadCentralDirectory(archive, location.offset, location.entryCount);
  ProgressMeter meter(progress, entries);
  EntryExtractor extractor(fileSystem, archive, target);
  extractor.CollectLinks(entries);
  if (workers == 0) workers = DefaultWorkerCount();
  if (!fileSystem.ConcurrentFiles()) workers = 1;
  workers = std::min(workers, kMaxWorkers);
  if (workers < 2 ||
      !ExtractWithWorkers(entries, extractor, meter, fileSystem, archive, workers, progress)) {
    // This thread writes every file: it has the helpers a worker would have.
    extractor.buffers.StartHelpers(fileSystem.ConcurrentFiles());
    ExtractHere(entries, extractor, meter);
  }
  extractor.CreateLinks();
}

}  // namespace zip
