// The archive being extracted, read on POSIX: positioned reads of one open descriptor, so that
// several threads read it at once.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/posix/unique_fd.hpp"
#include "rtl/text.hpp"
#include "zip/file_system.hpp"

namespace posix {

// A read that fails gives "Cannot read file ...".
class ArchiveFile : public zip::IArchive {
 public:
  ArchiveFile(UniqueFd fd, uint64_t size, rtl::String path);
  uint64_t Size() override { return size_; }
  size_t ReadAt(uint64_t offset, void* buffer, size_t count) override;

 private:
  UniqueFd fd_;
  uint64_t size_;
  rtl::String path_;  // as the caller gave it, for the failure text
};

}  // namespace posix
