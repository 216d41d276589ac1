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
  entry.localCrc = entry.centralCrc = Crc32(entry.content) ^ 1;
  return entry;
}

}  // namespace test_support
