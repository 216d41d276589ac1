/*
 * Builds test entries by layering changes on a plain one: File fills in the basic fields, and the
 * other helpers take an entry by value, alter it and return it, so they can be nested.
 */
#include "entries.hpp"

#include <utility>

namespace test_support {

TestEntry File(std::string name, std::string content, uint16_t method) {
  TestEntry e;
  e.name = std::move(name);
  e.content = std::move(content);
  e.method = method;
  e.externalAttributes = kArchiveAttribute;
  return e;
}

TestEntry Directory(std::string name, uint16_t method) {
  return WithAttributes(File(std::move(name), "", method), kDirectoryAttribute);
}

TestEntry Link(std::string name, std::string target, uint16_t method) {
  return WithAttributes(File(std::move(name), std::move(target), method), kLinkAttribute);
}

TestEntry WithAttributes(TestEntry entry, uint32_t attributes) {
  entry.externalAttributes = attributes;
  return entry;
}

TestEntry Utf8Named(TestEntry entry) {
  entry.flags |= kUtf8Name;
  return entry;
}

TestEntry Damaged(TestEntry entry) {
  // Flipping the lowest bit gives a wrong value whatever the content is, and both headers still
  // agree with each other.
  entry.localCrc = entry.centralCrc = Crc32(entry.content) ^ 1;
  return entry;
}

std::string Zip64LocalOffset(uint64_t value) {
  TestEntry e = File("a", "1");
  e.zip64Central = true;
  // The archive is built whole first, then the offset is overwritten in place.
  BuiltArchive a = BuildArchive({e});
  std::string offset;
  Put64(offset, value);
  // After the one-byte name and the Zip64 field's header.
  a.bytes.replace(a.centralOffsets[0] + kCentralHeaderSize + 1 + kExtraFieldHeaderSize +
                      kZip64LocalHeaderOffsetAt,
                  8, offset);
  return a.bytes;
}

}  // namespace test_support
