// Test support: a real file system (POSIX or Win32) with one changing call (create, write, close,
// rename, delete, set attributes or times, create a directory or link, move aside, a durable write,
// a folder's flush, the lock) made to fail, or to end the run there as if the process had been
// killed.
#pragma once
#include <memory>
#include <string>

#include "rtl/exception.hpp"
#include "update/update_file_system.hpp"

namespace test_support {

// Thrown where the run ends, and by every changing call after it: a killed process changes
// nothing more, whatever the code it was running catches.
struct Ended {};

template <typename Real>
class FaultyFileSystem : public update::IUpdateFileSystem {
 public:
  enum class Fault { Fail, End };
  // The call, counted from 1, that fails or ends the run; 0: none.
  unsigned faultAt = 0;
  Fault fault = Fault::Fail;
  unsigned calls = 0;
  std::string faulted;  // which call it was
  bool ended = false;   // the run has ended (Fault::End): nothing changes from then on

  std::unique_ptr<zip::IArchive> OpenArchive(const rtl::String& path) override {
    return real_.OpenArchive(path);
  }
  void ForceDirectories(const rtl::String& dir) override {
    Changing("ForceDirectories");
    real_.ForceDirectories(dir);
  }
  bool DirectoryExists(const rtl::String& path) override { return real_.DirectoryExists(path); }
  std::unique_ptr<zip::IOutputFile> CreateOutputFile(const rtl::String& path) override {
    Changing("CreateOutputFile");
    return std::make_unique<File>(*this, real_.CreateOutputFile(path));
  }
  void SetFileTimes(const rtl::String& path, const zip::LocalDateTime& time) override {
    Changing("SetFileTimes");
    real_.SetFileTimes(path, time);
  }
  void SetAttributes(const rtl::String& path, uint8_t attributes) override {
    Changing("SetAttributes");
    real_.SetAttributes(path, attributes);
  }
  void CreateLink(const rtl::String& link, const rtl::String& target, bool directory) override {
    Changing("CreateLink");
    real_.CreateLink(link, target, directory);
  }
  rtl::String DecodeOemName(std::string_view bytes) override { return real_.DecodeOemName(bytes); }
  void CheckEntryPath(const rtl::String& path) override { real_.CheckEntryPath(path); }

  update::PathKind KindOf(const rtl::String& path) override { return real_.KindOf(path); }
  std::optional<update::Identity> IdentityOf(const rtl::String& path) override {
    return real_.IdentityOf(path);
  }
  void Rename(const rtl::String& from, const rtl::String& to, const rtl::String& named,
              const update::RenamePatience& patience = {}) override {
    Changing("Rename");
    real_.Rename(from, to, named, patience);
  }
  void MakeDirectory(const rtl::String& path) override {
    Changing("MakeDirectory");
    real_.MakeDirectory(path);
  }
  void RemoveEmptyDirectory(const rtl::String& path) override {
    Changing("RemoveEmptyDirectory");
    real_.RemoveEmptyDirectory(path);
  }
  void DeleteEntry(const rtl::String& path) override {
    Changing("DeleteEntry");
    real_.DeleteEntry(path);
  }
  std::vector<rtl::String> List(const rtl::String& dir) override { return real_.List(dir); }
  void WriteDurably(const rtl::String& path, const std::string& bytes) override {
    Changing("WriteDurably");
    real_.WriteDurably(path, bytes);
  }
  std::optional<std::string> ReadSmallFile(const rtl::String& path) override {
    return real_.ReadSmallFile(path);
  }
  void FlushFilesOnClose(bool on) override { real_.FlushFilesOnClose(on); }
  void FlushVolume(const rtl::String& path) override {
    Changing("FlushVolume");
    real_.FlushVolume(path);
  }
  void FlushDirectory(const rtl::String& dir) override {
    Changing("FlushDirectory");
    real_.FlushDirectory(dir);
  }
  std::unique_ptr<update::ILock> TryLock(const rtl::String& lockFile) override {
    Changing("TryLock");  // it creates the lock file
    return real_.TryLock(lockFile);
  }
  void Hide(const rtl::String& path) override {
    Changing("Hide");
    real_.Hide(path);
  }
  bool FileExists(const rtl::String& path) override { return real_.FileExists(path); }
  bool MoveAside(const rtl::String& from, const rtl::String& to) override {
    try {
      Changing("MoveAside");
    } catch (const rtl::Exception&) {
      return false;  // a move that fails only says so
    }
    return real_.MoveAside(from, to);
  }
  rtl::String FullPath(const rtl::String& path) override { return real_.FullPath(path); }

 private:
  class File : public zip::IOutputFile {
   public:
    File(FaultyFileSystem& fs, std::unique_ptr<zip::IOutputFile> real)
        : fs_(fs), real_(std::move(real)) {}
    void Write(const void* data, size_t count) override {
      fs_.Changing("Write");
      real_->Write(data, count);
    }
    void Close() override {
      fs_.Changing("Close");
      real_->Close();
    }

   private:
    FaultyFileSystem& fs_;
    std::unique_ptr<zip::IOutputFile> real_;
  };

  void Changing(const char* what) {
    if (ended) throw Ended{};
    if (++calls != faultAt) return;
    faulted = what;
    if (fault == Fault::End) {
      ended = true;
      throw Ended{};
    }
    throw rtl::Exception(u"injected fault");
  }

  Real real_;
};

}  // namespace test_support
