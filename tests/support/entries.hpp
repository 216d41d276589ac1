// Test support: the entries that the tests' tables of archives are made of (a file, a
// directory, a link, a damaged file), on top of the ZIP writer's every field; and the archives
// that more than one table uses.
#pragma once
#include <cstdint>
#include <string>

#include "zip/format/dos_attributes.hpp"
#include "zip_writer.hpp"

namespace test_support {

// Attribute bytes, as the low byte of the external attributes.
constexpr uint32_t kDirectoryAttribute = zip::dos_attributes::kDirectory;
constexpr uint32_t kArchiveAttribute = zip::dos_attributes::kArchive;
constexpr uint32_t kLinkAttribute = zip::dos_attributes::kLink;

// A file, with the archive bit alone for its attributes.
TestEntry File(std::string name, std::string content, uint16_t method = kStored);
TestEntry Directory(std::string name, uint16_t method = kStored);
// A symbolic link: the target is its content.
TestEntry Link(std::string name, std::string target, uint16_t method = kStored);
TestEntry WithAttributes(TestEntry entry, uint32_t attributes);
// The entry with its name flagged as UTF-8.
TestEntry Utf8Named(TestEntry entry);
// The entry with a CRC-32 in both headers that does not match its content.
TestEntry Damaged(TestEntry entry);

// One Zip64 entry whose central Zip64 field gives `value` as its local header's offset.
std::string Zip64LocalOffset(uint64_t value);

}  // namespace test_support
