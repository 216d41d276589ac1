// An extracted file on Win32 as the ZIP engine writes it: its bytes, its times set on the open
// handle, and a close that may flush it to the disk first.
#pragma once
#include "platform/win32/unique_handle.hpp"
#include "rtl/text.hpp"
#include "zip/file_system.hpp"

namespace win32 {

// Failures name `path` as the caller gave it: "Cannot write file \"<full path>\". <system text>".
class OutputFile : public zip::IOutputFile {
 public:
  OutputFile(FileHandle file, rtl::String path, bool flushOnClose)
      : file_(std::move(file)), path_(std::move(path)), flushOnClose_(flushOnClose) {}

  void Write(const void* data, size_t count) override;
  void Close() override;
  // Set on the handle once the data is written: the system then leaves the last-write time as
  // set when the handle is closed.
  bool SetTimes(const zip::LocalDateTime& time) override;

 private:
  FileHandle file_;
  rtl::String path_;
  bool flushOnClose_;
};

}  // namespace win32
