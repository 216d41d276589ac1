/*
 * Gives the extraction output files that accept content and discard it, so that entries are
 * decoded but not stored.
 */
#include "zip/extraction/discarding_file_system.hpp"

namespace zip {

namespace {
class DiscardedFile : public IOutputFile {
 public:
  void Write(const void*, size_t) override {}
  void Close() override {}
};
}  // namespace

std::unique_ptr<IOutputFile> DiscardingFileSystem::CreateOutputFile(const rtl::String&) {
  return std::make_unique<DiscardedFile>();
}

}  // namespace zip
