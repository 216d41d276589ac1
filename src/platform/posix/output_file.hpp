// An extracted entry's file being written on POSIX: the bytes in order, its last-write time
// through the open descriptor, and a close whose failure is reported.
#pragma once
#include <cstddef>

#include "platform/posix/unique_fd.hpp"
#include "rtl/text.hpp"
#include "zip/file_system.hpp"

namespace posix {

// Failures give "Cannot write file ..." with the path as the caller gave it.
class OutputFile : public zip::IOutputFile {
 public:
  // With `flushOnClose`, Close waits until the data is on the disk (fsync).
  OutputFile(UniqueFd fd, rtl::String path, bool flushOnClose);
  void Write(const void* data, size_t count) override;
  void Close() override;
  bool SetTimes(const zip::LocalDateTime& time) override;

 private:
  UniqueFd fd_;
  rtl::String path_;
  bool flushOnClose_;
};

}  // namespace posix
