// Zip64 at its real sizes: more than 65,535 entries, and an entry of more than 4 GiB followed by
// one whose local header lies beyond 4 GiB. The large entry's data is never stored: a virtual
// archive reads it as zeros.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>

#include "support/in_memory_archive.hpp"
#include "support/recording_file_system.hpp"
#include "support/zip_writer.hpp"
#include "zip/zip_file.hpp"

namespace ziptest {
namespace {

using namespace test_support;

uint32_t Crc32OfZeros(uint64_t count) {
  constexpr size_t kBlock = 1 << 20;
  std::string zeros(kBlock, '\0');
  uLong block = crc32_z(0, reinterpret_cast<const Bytef*>(zeros.data()), kBlock);
  uLong crc = crc32_z(0, Z_NULL, 0);
  for (; count >= kBlock; count -= kBlock) crc = crc32_combine(crc, block, kBlock);
  uLong rest = crc32_z(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<size_t>(count));
  return static_cast<uint32_t>(crc32_combine(crc, rest, static_cast<z_off_t>(count)));
}

TEST(LargeArchive, MoreThan65535Entries) {
  constexpr size_t kEntries = 70000;
  std::vector<TestEntry> entries(kEntries);
  for (size_t i = 0; i < kEntries; ++i) {
    entries[i].name = "d" + std::to_string(i % 10) + "/e" + std::to_string(i);
    entries[i].content = std::to_string(i % 7);
  }
  ArchiveOptions options;
  options.zip64End = true;
  RecordingFileSystem fs;
  fs.AddArchive(u"p.zip", BuildArchive(entries, options).bytes);
  zip::TZipFile::ExtractZipFile(u"p.zip", u"out", fs);
  EXPECT_EQ(fs.nodes.size(), kEntries + 11);  // the files, ten directories and the target
  EXPECT_EQ(fs.Find(u"out\\d9\\e69999")->content, "6");
  EXPECT_EQ(fs.Find(u"out\\d0\\e0")->content, "0");
}

TEST(LargeArchive, EntryOver4GiBAndAnOffsetBeyondIt) {
  static constexpr uint64_t kSize = (uint64_t{1} << 32) + 3;
  TestEntry huge;
  huge.name = "huge.bin";
  huge.zip64Local = true;
  huge.zip64Central = true;
  huge.zip64Size = kSize;
  huge.zip64CompressedSize = kSize;
  huge.localCrc = huge.centralCrc = Crc32OfZeros(kSize);
  TestEntry after;
  after.name = "after.txt";
  after.content = "behind 4 GiB";
  after.zip64Central = true;  // its local header offset needs 64 bits
  ArchiveOptions options;
  options.zip64End = true;
  options.gapAfterFirstEntry = kSize;
  BuiltArchive built = BuildArchive({huge, after}, options);

  RecordingFileSystem fs;
  fs.keepContent = false;
  auto bytes = std::make_shared<const std::string>(built.bytes);
  uint64_t gapOffset = built.gapOffset;
  fs.AddArchive(u"p.zip", [bytes, gapOffset]() -> std::unique_ptr<zip::IArchive> {
    return std::make_unique<InMemoryArchive>(bytes, gapOffset, kSize);
  });
  zip::TZipFile::ExtractZipFile(u"p.zip", u"out", fs);
  EXPECT_EQ(fs.Find(u"out\\huge.bin")->size, kSize);
  EXPECT_EQ(fs.Find(u"out\\after.txt")->size, after.content.size());
}

}  // namespace
}  // namespace ziptest
