// Test support: another file system (the recording one) behind one lock, so that an extraction
// may write its files from worker threads (ConcurrentFiles), each call whole under the lock.
#pragma once
#include <memory>
#include <mutex>

#include "zip/file_system.hpp"

namespace test_support {

// One mutex covers the file system and the files it creates. It is not recursive, so the wrapped
// file system must not call back into this object from within a call.
class LockedFileSystem : public zip::IFileSystem {
 public:
  // Only a reference is kept: the wrapped file system must outlive this object.
  explicit LockedFileSystem(zip::IFileSystem& real) : real_(real) {}

  std::unique_ptr<zip::IArchive> OpenArchive(const rtl::String& path) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return real_.OpenArchive(path);
  }
  void ForceDirectories(const rtl::String& dir) override {
    std::lock_guard<std::mutex> lock(mutex_);
    real_.ForceDirectories(dir);
  }
  bool DirectoryExists(const rtl::String& path) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return real_.DirectoryExists(path);
  }
  std::unique_ptr<zip::IOutputFile> CreateOutputFile(const rtl::String& path) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // The file gets the same mutex, so a write to one file also excludes calls on the file system
    // and writes to other files.
    return std::make_unique<File>(mutex_, real_.CreateOutputFile(path));
  }
  void SetFileTimes(const rtl::String& path, const zip::LocalDateTime& time) override {
    std::lock_guard<std::mutex> lock(mutex_);
    real_.SetFileTimes(path, time);
  }
  void SetAttributes(const rtl::String& path, uint8_t attributes) override {
    std::lock_guard<std::mutex> lock(mutex_);
    real_.SetAttributes(path, attributes);
  }
  void CreateLink(const rtl::String& link, const rtl::String& target, bool directory) override {
    std::lock_guard<std::mutex> lock(mutex_);
    real_.CreateLink(link, target, directory);
  }
  rtl::String DecodeOemName(std::string_view bytes) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return real_.DecodeOemName(bytes);
  }
  void CheckEntryPath(const rtl::String& path) override {
    std::lock_guard<std::mutex> lock(mutex_);
    real_.CheckEntryPath(path);
  }
  // Answered here without asking the wrapped file system, since the lock is what makes calls from
  // several threads possible.
  bool ConcurrentFiles() const override { return true; }

 private:
  class File : public zip::IOutputFile {
   public:
    File(std::mutex& mutex, std::unique_ptr<zip::IOutputFile> real)
        : mutex_(mutex), real_(std::move(real)) {}
    // The real file is destroyed in the body, while the lock is held. Left to the member's own
    // destruction, it would go only after the guard had released the mutex.
    ~File() override {
      std::lock_guard<std::mutex> lock(mutex_);
      real_.reset();
    }
    void Write(const void* data, size_t count) override {
      std::lock_guard<std::mutex> lock(mutex_);
      real_->Write(data, count);
    }
    void Close() override {
      std::lock_guard<std::mutex> lock(mutex_);
      real_->Close();
    }

   private:
    // This belongs to the file system that made the file, so the file must be destroyed before
    // that file system.
    std::mutex& mutex_;
    std::unique_ptr<zip::IOutputFile> real_;
  };

  zip::IFileSystem& real_;
  std::mutex mutex_;
};

}  // namespace test_support
