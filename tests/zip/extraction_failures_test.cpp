// Each damaged or refused archive, built by hand, against the exact text its extraction
// raises; and that the check of an archive raises the same text and writes nothing.
#include <gtest/gtest.h>

#include "rtl/exception.hpp"
#include "support/entries.hpp"
#include "support/locked_file_system.hpp"
#include "support/recording_file_system.hpp"
#include "zip/extraction.hpp"
#include "zip/zip_file.hpp"

namespace ziptest {
namespace {

using namespace test_support;

using Entries = std::vector<TestEntry>;

// Keeps only the bytes. Builders that patch a header afterwards call BuildArchive themselves,
// because they need the offsets it returns beside the bytes.
std::string Bytes(const Entries& entries, const ArchiveOptions& options = {}) {
  return BuildArchive(entries, options).bytes;
}

// ---- archives, one per failure ----

std::string Empty() { return ""; }
std::string OneByte() { return "P"; }
// The four-byte signature of an end record and seven bytes more, so the signature is there but the
// 22-byte record it announces is not.
std::string ElevenBytes() {
  // The literal is split because a hex escape takes every hex digit that follows it: joined, the
  // digits would become part of the last escape.
  return "PK\x05\x06"
         "0123456";
}
// An archive without entries is just its end record of 22 bytes, so this is one byte short of the
// smallest valid archive.
std::string TwentyOneBytes() { return Bytes({}).substr(0, 21); }
std::string NotAZip() { return std::string(3000, 'x'); }
std::string EndRecordOutsideWindow() {
  ArchiveOptions o;
  // The longest comment a 16-bit length can state. A record of 22 bytes with 65,535 of comment
  // reaches back 65,557 bytes from the end, and the one-byte trailer pushes its start one byte
  // beyond that.
  o.comment = std::string(0xFFFF, 'c');
  o.trailer = "t";  // the record now starts 65,558 bytes before the end
  return Bytes({File("a", "1")}, o);
}
std::string BadZip64Locator() {
  ArchiveOptions o;
  o.zip64End = true;
  BuiltArchive a = BuildArchive({File("a", "1")}, o);
  // The Zip64 locator is 20 bytes long and stands directly before the end record. Its signature
  // ends in 50, so 51 spoils it while everything else in the archive stays valid.
  Poke32(a.bytes, a.endOffset - 20, 0x07064b51);
  return a.bytes;
}
std::string BadZip64Record() {
  ArchiveOptions o;
  o.zip64End = true;
  BuiltArchive a = BuildArchive({File("a", "1")}, o);
  // Steps back over the 20-byte locator and then the 56-byte Zip64 record to reach the record's
  // signature. The locator stays intact and still leads here.
  Poke32(a.bytes, a.endOffset - 20 - 56, 0x06064b51);
  return a.bytes;
}
std::string Zip64LocatorBeforeStart() {
  // The end record's fields say Zip64, but nothing can stand before it.
  std::string s = Bytes({});
  // Offset 16 of the end record holds the central directory's offset, and all ones there means the
  // real value is in the Zip64 record. The end record starts at 0, so a locator would have to
  // start at -20.
  Poke32(s, 16, 0xFFFFFFFF);
  return s;
}
std::string BadCentralSignature() {
  BuiltArchive a = BuildArchive({File("a", "1"), File("b", "2")});
  // Only the second header is spoiled. The first still reads well, which lets
  // DamagedDirectoryWritesNothing show that a good entry ahead of the bad header is not written.
  Poke32(a.bytes, a.centralOffsets[1], 0x02014b51);
  return a.bytes;
}
std::string CentralOffsetPastEnd() {
  ArchiveOptions o;
  o.centralOffset = 100000;
  return Bytes({File("a", "1")}, o);
}
std::string MoreEntriesThanHeaders() {
  ArchiveOptions o;
  // The end record counts two entries but only one header exists. What follows that header is the
  // 22-byte end record, too short for a central header, and the text expected is the read error,
  // not the one for a bad signature.
  o.entryCount = 2;
  return Bytes({File("a", "1")}, o);
}
std::string CentralCutShort() {
  BuiltArchive a = BuildArchive({File("a", "1")});
  // Keeps 40 of the 46 fixed bytes of the only central header.
  return a.bytes.substr(0, a.centralOffset + 40);  // no end record is found either
}
std::string CentralNamePastEnd() {
  // The one header's name claims more bytes than the archive holds.
  BuiltArchive a = BuildArchive({File("a", "1")});
  // Offset 28 of a central header is the low byte of the name's length. The one-byte name now
  // claims 127 bytes, while little more than the end record follows it.
  a.bytes[a.centralOffset + 28] = '\x7F';
  return a.bytes;
}
std::string BadLocalSignature() {
  BuiltArchive a = BuildArchive({File("a", "1")});
  Poke32(a.bytes, a.localOffsets[0], 0x04034b51);
  return a.bytes;
}
// Two faults in one entry: a wiped local signature and an unsupported method. The signature's text
// is expected, which fixes the order in which the two are tested.
std::string LocalBadAndBzip2() {
  BuiltArchive a = BuildArchive({File("a", "1", 12)});
  Poke32(a.bytes, a.localOffsets[0], 0);
  return a.bytes;
}
std::string LocalOffsetPastEnd() {
  TestEntry e = File("a", "1");
  e.zip64Central = true;  // lets the offset be set freely below
  BuiltArchive a = BuildArchive({e});
  std::string offset;
  // 2^33 does not fit the 32-bit offset of a central header, so only the Zip64 field can carry it.
  // It lies far beyond the end of this small archive.
  Put64(offset, 1ull << 33);
  // After the one-byte name and the Zip64 field's header.
  a.bytes.replace(a.centralOffsets[0] + kCentralHeaderSize + 1 + kExtraFieldHeaderSize +
                      kZip64LocalHeaderOffsetAt,
                  8, offset);
  return a.bytes;
}
// Zip64 offsets at and above 2^63, which no system reads at.
std::string LocalOffsetAt2To63() { return Zip64LocalOffset(1ull << 63); }
std::string LocalOffsetAtMax() { return Zip64LocalOffset(~0ull); }
// Overwrites one eight-byte field in the Zip64 structures at the end of a valid archive. The place
// is passed as a function because it depends on offsets known only once the archive is built.
std::string Zip64EndField(uint64_t (*where)(const BuiltArchive&), uint64_t value) {
  ArchiveOptions o;
  o.zip64End = true;
  BuiltArchive a = BuildArchive({File("a", "1")}, o);
  std::string bytes;
  Put64(bytes, value);
  a.bytes.replace(where(a), 8, bytes);
  return a.bytes;
}
// The locator keeps the offset of the Zip64 record at its byte 8. With the end record at 200, the
// locator starts at 180 and the field at 188.
uint64_t RecordOffsetField(const BuiltArchive& a) { return a.endOffset - 20 + 8; }
// The central directory's offset is the last field of the 56-byte Zip64 record. With the end
// record at 200, the record starts at 124 and the field covers 172 to 179, right up to the locator
// at 180.
uint64_t CentralOffsetField(const BuiltArchive& a) { return a.endOffset - 20 - 56 + 48; }
std::string Zip64RecordAt2To63() { return Zip64EndField(RecordOffsetField, 1ull << 63); }
std::string Zip64RecordAtMax() { return Zip64EndField(RecordOffsetField, ~0ull); }
std::string Zip64CentralAt2To63() { return Zip64EndField(CentralOffsetField, 1ull << 63); }
std::string Zip64CentralJustPastEnd() {
  ArchiveOptions o;
  o.zip64End = true;
  o.entryCount = 0;  // nothing would be read there, but the offset still lies beyond the end
  BuiltArchive a = BuildArchive({}, o);
  std::string bytes;
  // An offset equal to the size would be the end itself, so size plus one is the smallest value
  // that lies beyond it.
  Put64(bytes, a.bytes.size() + 1);
  a.bytes.replace(CentralOffsetField(a), 8, bytes);
  return a.bytes;
}
std::string Method(uint16_t method) { return Bytes({File("a", "1", method)}); }
std::string Bzip2() { return Method(12); }
// A directory has no content to decode, yet its method is still judged and refused.
std::string LzmaDirectory() { return Bytes({File("dir/", "", 14)}); }
// The expected text names the method 128 below the number: 128 gives Stored (0), 136 Deflated (8)
// and 137 Deflated64 (9). They are refused all the same, although methods 0, 8 and 9 themselves
// are supported.
std::string Method128() { return Method(128); }
std::string Method136() { return Method(136); }
std::string Method137() { return Method(137); }
std::string Method200() { return Method(200); }
std::string Method98() { return Method(98); }
std::string Method10() { return Method(10); }
// The name would be refused as well, but the method's text is the one expected, so the method is
// judged before the path.
std::string MethodBeforePath() { return Bytes({File("../x", "1", 12)}); }
std::string Encrypted() {
  TestEntry e = File("a", "1");
  // Bit 0 of the flags marks an entry as encrypted. A plain entry stands before it, so the failure
  // does not depend on the encrypted one being first.
  e.flags = 1;
  return Bytes({File("plain", "ok"), e});
}
// With no bytes to decrypt, the flag alone must be enough for the refusal.
std::string EncryptedEmptyFile() {
  TestEntry e = File("a", "");
  e.flags = 1;
  return Bytes({e});
}
std::string CrcMismatch() {
  TestEntry e = File("a", "content");
  e.localCrc = 1234;
  return Bytes({e});
}
std::string CentralCrcIgnored() {
  // Only the local CRC counts without a data descriptor: a wrong local one fails.
  TestEntry e = File("a", "content");
  e.localCrc = 99;
  e.centralCrc = Crc32("content");
  return Bytes({e});
}
std::string StoredShort() {
  TestEntry e = File("a", "12345");
  e.localSize = 1000000;  // the archive ends long before
  return Bytes({e});
}
std::string DeflateDamaged() {
  TestEntry e = File("a", "hello hello hello", 8);
  // The low three bits of the first byte are all set: the last-block flag and block type 3, which
  // deflate reserves. Decoding therefore fails at the first block.
  e.data = std::string("\xff\xff\xff\xff", 4);
  return Bytes({e});
}
// Deflate64 with a reserved block type: the decoder knows why; the user reads zlib's text.
std::string Deflate64Damaged() {
  TestEntry e = File("a", "hello", 9);
  // Binary 111, again the last-block flag with type 3. One byte is enough to reach the error.
  e.data = std::string("\x07", 1);
  return Bytes({e});
}
// The stream itself is sound and ends after the five bytes of the word, but the local header
// promises nine. That is reported as a short read, not as damaged data.
std::string DeflateEndsEarly() {
  TestEntry e = File("a", "hello", 8);
  e.localSize = 9;
  return Bytes({e});
}
std::string DeflateTruncated() {
  TestEntry e = File("a", std::string(20000, 'q') + std::string(20000, 'r'), 8);
  std::string full = Deflate(e.content);
  e.data = full.substr(0, full.size() / 2);
  return Bytes({e});
}
std::string Zip64CentralTooShort() {
  TestEntry e = File("a", "1");
  e.zip64Central = true;
  BuiltArchive a = BuildArchive({e});
  // The field's data size (after the one-byte name): 16 of the 24 needed.
  a.bytes[a.centralOffsets[0] + kCentralHeaderSize + 1 + kExtraFieldDataSizeAt] = 16;
  return a.bytes;
}
std::string Zip64LocalTooShort() {
  TestEntry e = File("a", "1");
  e.zip64Local = true;
  BuiltArchive a = BuildArchive({e});
  // Four bytes cannot hold even one of the eight-byte sizes that the field carries in a local
  // header.
  a.bytes[a.localOffsets[0] + kLocalHeaderSize + 1 + kExtraFieldDataSizeAt] = 4;
  return a.bytes;
}
std::string DotDot() { return Bytes({File("../x", "1")}); }
std::string DotDotDeep() { return Bytes({File("a/b/../../../x", "1")}); }
// With the target "out" this path would climb out and come back to "out\x". It is refused because
// it passes above the target on the way, wherever it ends.
std::string DotDotOnTheWay() { return Bytes({File("../out/x", "1")}); }
std::string Rooted() { return Bytes({File("\\x", "1")}); }
std::string Slashed() { return Bytes({File("/etc/x", "1")}); }
// No separator follows the colon, so on Windows the path is relative to the current folder of
// drive C. It leaves the target just as a rooted one does.
std::string Drive() { return Bytes({File("C:x", "1")}); }
std::string DriveRooted() { return Bytes({File("C:\\x", "1")}); }
std::string Extended() { return Bytes({File("\\\\?\\C:\\x", "1")}); }
std::string Unc() { return Bytes({File("//server/share/x", "1")}); }
std::string EscapeAfterGoodEntries() { return Bytes({File("a", "1"), File("b/../../x", "2")}); }
std::string InvalidLess() { return Bytes({File("a<b", "1")}); }
std::string InvalidGreater() { return Bytes({File("a>b", "1")}); }
std::string InvalidPipe() { return Bytes({File("a|b", "1")}); }
std::string InvalidQuote() { return Bytes({File("a\"b", "1")}); }
std::string InvalidControl() {
  return Bytes(
      {File("a\x1f"
            "b",
            "1")});
}
// The explicit length keeps the zero byte inside the name. Built from the literal alone, the
// string would stop at "te".
std::string InvalidNul() { return Bytes({File(std::string("te\0t", 4), "1")}); }
// The name both climbs out and holds a bad character. The text for the character is expected, so
// characters are tested before the path is followed.
std::string InvalidBeforeEscape() { return Bytes({File("../a|b", "1")}); }
// A harmless entry, used by the rows in which the target directory itself holds the invalid
// character.
std::string Plain() { return Bytes({File("a", "1")}); }
std::string LinkEscapes() { return Bytes({Link("l", "../../etc")}); }
// The link lies one folder down, so its first ".." leads to the target and its second one above
// it. From the top of the target a single ".." would already leave.
std::string LinkEscapesFromSubdirectory() { return Bytes({Link("d/l", "../..")}); }
std::string LinkAbsolute() { return Bytes({Link("l", "/etc/passwd")}); }
std::string LinkDrive() { return Bytes({Link("l", "C:\\Windows")}); }
std::string LinkBackslashes() { return Bytes({Link("l", "..\\x")}); }
std::string LinkClimbsAndReturns() { return Bytes({Link("l", "../out/x")}); }
// The text expected is the one for entry paths, not for link targets: the name "l/m" passes
// through the link "l" and is refused before its own target matters.
std::string LinkChain() {
  // "l" leads to the target itself, so "l/m" -> ".." would lead above it.
  return Bytes({Link("l", "."), Link("l/m", "..")});
}
// Read as plain text, "l/../x" comes to "x" inside the target. It is refused because it passes
// through a link, where ".." is taken from the place the link leads to.
std::string LinkTargetThroughLink() { return Bytes({Link("l", "."), Link("m", "l/../x")}); }
std::string ThroughLink() { return Bytes({Link("l", "sub"), File("l/../../x", "1")}); }
// The link leads to the target itself, so "l/x" would land inside it. The refusal rests on the
// name passing through a link, not on where that link leads.
std::string BelowLink() { return Bytes({Link("l", "."), File("l/x", "1")}); }
std::string LinkEncrypted() {
  TestEntry e = Link("l", "x");
  e.flags = 1;
  return Bytes({e});
}
std::string LinkCrcMismatch() {
  TestEntry e = Link("l", "x");
  e.localCrc = 5;
  return Bytes({e});
}
// The local header states two bytes for a one-byte link target. A file with too little content
// gives the stream error, but for a link the read error is expected.
std::string LinkShort() {
  TestEntry e = Link("l", "x");
  e.localSize = 2;
  return Bytes({e});
}
// Invalid deflate data, which for a file raises "data error". For a link the read error is
// expected instead, so this pair of rows pins the difference.
std::string LinkDamagedDeflate() {
  TestEntry e = Link("l", "x");
  e.method = 8;
  e.data = std::string("\xff\xff", 2);
  return Bytes({e});
}
std::string LinkMethod() {
  return Bytes({[] {
    TestEntry e = Link("l", "x");
    e.method = 12;
    return e;
  }()});
}
// Two sound entries before the damaged one, so that a test can look at what the extraction leaves
// behind when it fails late.
std::string ThirdEntryCrc() {
  TestEntry third = File("c", "third");
  third.localCrc = 7;
  return Bytes({File("a", "first"), File("b", "second"), third});
}

// Prefix compares only the fixed beginning of a text and leaves out the path that the engine
// appends to it.
enum class Match { Exact, Prefix };

// One row is one archive, the target it is extracted to and the text that must result. The archive
// is given as a function, so each run builds its own. A row that names no match compares the whole
// text.
struct FailureCase {
  const char* name;
  std::string (*build)();
  const char16_t* target;
  const char16_t* message;
  Match match = Match::Exact;
};

// GoogleTest finds this by argument lookup and prints the row's name. Without it, a failing case
// would be shown as the raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

constexpr char16_t kRead[] = u"Error reading zip file";
constexpr char16_t kStream[] = u"Stream read error";
constexpr char16_t kLeaves[] = u"Entry path leaves the target directory: ";
constexpr char16_t kLinkLeaves[] = u"Link target leaves the target directory: ";
constexpr char16_t kInvalid[] = u"Invalid characters in path";
constexpr char16_t kPassword[] = u"Wrong password or corrupted file";

// Each row runs through the three parameterised tests below: plain extraction, extraction with
// workers, and the check. One archive may serve several rows when the target changes the case, as
// DotDot, Plain and LinkAbsolute do. The names become parts of test names, so they must be unique
// and hold only letters, digits and underscores.
constexpr FailureCase kFailures[] = {
    {"EmptyFile", Empty, u"out", kStream},
    {"OneByte", OneByte, u"out", kRead},
    {"ElevenBytes", ElevenBytes, u"out", kRead},
    {"TwentyOneBytes", TwentyOneBytes, u"out", kRead},
    {"NotAZip", NotAZip, u"out", kRead},
    {"EndRecordOutsideWindow", EndRecordOutsideWindow, u"out", kRead},
    {"BadZip64Locator", BadZip64Locator, u"out", kRead},
    {"BadZip64Record", BadZip64Record, u"out", kRead},
    {"Zip64LocatorBeforeStart", Zip64LocatorBeforeStart, u"out", kRead},
    {"BadCentralSignature", BadCentralSignature, u"out", u"Invalid Zip Central Header signature"},
    {"CentralOffsetPastEnd", CentralOffsetPastEnd, u"out", kRead},
    {"MoreEntriesThanHeaders", MoreEntriesThanHeaders, u"out", kRead},
    {"CentralCutShort", CentralCutShort, u"out", kRead},
    {"CentralNamePastEnd", CentralNamePastEnd, u"out", kRead},
    {"BadLocalSignature", BadLocalSignature, u"out", u"Invalid Zip Local Header signature"},
    {"LocalHeaderBeforeMethod", LocalBadAndBzip2, u"out", u"Invalid Zip Local Header signature"},
    {"LocalOffsetPastEnd", LocalOffsetPastEnd, u"out", kRead},
    {"LocalOffsetAt2To63", LocalOffsetAt2To63, u"out", kRead},
    {"LocalOffsetAtMax", LocalOffsetAtMax, u"out", kRead},
    {"Zip64RecordAt2To63", Zip64RecordAt2To63, u"out", kRead},
    {"Zip64RecordAtMax", Zip64RecordAtMax, u"out", kRead},
    {"Zip64CentralAt2To63", Zip64CentralAt2To63, u"out", kRead},
    {"Zip64CentralJustPastEnd", Zip64CentralJustPastEnd, u"out", kRead},
    {"Method12", Bzip2, u"out", u"Support for decompression method not registered: BZIP2"},
    {"Method14Directory", LzmaDirectory, u"out",
     u"Support for decompression method not registered: LZMA"},
    {"Method128", Method128, u"out", u"Support for decompression method not registered: Stored"},
    {"Method136", Method136, u"out", u"Support for decompression method not registered: Deflated"},
    {"Method137", Method137, u"out",
     u"Support for decompression method not registered: Deflated64"},
    {"Method200", Method200, u"out", u"Support for decompression method not registered: Unknown"},
    {"Method98", Method98, u"out",
     u"Support for decompression method not registered: PPMd version I, Rev 1"},
    {"Method10", Method10, u"out",
     u"Support for decompression method not registered: Imploded(TERSE)"},
    {"MethodBeforePath", MethodBeforePath, u"out",
     u"Support for decompression method not registered: BZIP2"},
    {"Encrypted", Encrypted, u"out", kPassword},
    {"EncryptedEmptyFile", EncryptedEmptyFile, u"out", kPassword},
    {"CrcMismatch", CrcMismatch, u"out", kRead},
    {"LocalCrcCounts", CentralCrcIgnored, u"out", kRead},
    {"StoredShort", StoredShort, u"out", kStream},
    {"DeflateDamaged", DeflateDamaged, u"out", u"data error"},
    {"Deflate64Damaged", Deflate64Damaged, u"out", u"data error"},
    {"DeflateEndsBeforeSize", DeflateEndsEarly, u"out", kStream},
    {"DeflateTruncated", DeflateTruncated, u"out", kStream},
    {"Zip64CentralTooShort", Zip64CentralTooShort, u"out", kRead},
    {"Zip64LocalTooShort", Zip64LocalTooShort, u"out", kRead},
    {"DotDot", DotDot, u"out", u"Entry path leaves the target directory: ..\\x"},
    {"DotDotDeep", DotDotDeep, u"out", kLeaves, Match::Prefix},
    {"DotDotOnTheWay", DotDotOnTheWay, u"out", kLeaves, Match::Prefix},
    {"DotDotEmptyTarget", DotDot, u"", kLeaves, Match::Prefix},
    {"Rooted", Rooted, u"out", kLeaves, Match::Prefix},
    {"Slashed", Slashed, u"", kLeaves, Match::Prefix},
    {"Drive", Drive, u"out", kLeaves, Match::Prefix},
    {"DriveRooted", DriveRooted, u"", kLeaves, Match::Prefix},
    {"Extended", Extended, u"out", kLeaves, Match::Prefix},
    {"Unc", Unc, u"out", kLeaves, Match::Prefix},
    {"EscapeAfterGoodEntries", EscapeAfterGoodEntries, u"out", kLeaves, Match::Prefix},
    {"InvalidLess", InvalidLess, u"out", kInvalid},
    {"InvalidGreater", InvalidGreater, u"out", kInvalid},
    {"InvalidPipe", InvalidPipe, u"out", kInvalid},
    {"InvalidQuote", InvalidQuote, u"out", kInvalid},
    {"InvalidControl", InvalidControl, u"out", kInvalid},
    {"InvalidNul", InvalidNul, u"out", kInvalid},
    {"InvalidBeforeEscape", InvalidBeforeEscape, u"out", kInvalid},
    {"InvalidInTarget", Plain, u"o<ut", kInvalid},
    {"InvalidControlInTarget", Plain, u"out\t", kInvalid},
    {"LinkEscapes", LinkEscapes, u"out", kLinkLeaves, Match::Prefix},
    {"LinkEscapesFromSubdirectory", LinkEscapesFromSubdirectory, u"out", kLinkLeaves,
     Match::Prefix},
    {"LinkAbsolute", LinkAbsolute, u"out", kLinkLeaves, Match::Prefix},
    {"LinkAbsoluteOutsideTarget", LinkAbsolute, u"/srv/out", kLinkLeaves, Match::Prefix},
    {"LinkDrive", LinkDrive, u"C:\\out", kLinkLeaves, Match::Prefix},
    {"LinkBackslashes", LinkBackslashes, u"", kLinkLeaves, Match::Prefix},
    {"LinkClimbsAndReturns", LinkClimbsAndReturns, u"out", kLinkLeaves, Match::Prefix},
    {"LinkChain", LinkChain, u"out", kLeaves, Match::Prefix},
    {"LinkTargetThroughLink", LinkTargetThroughLink, u"out", kLinkLeaves, Match::Prefix},
    {"ThroughLink", ThroughLink, u"out", kLeaves, Match::Prefix},
    {"BelowLink", BelowLink, u"out", kLeaves, Match::Prefix},
    {"LinkEncrypted", LinkEncrypted, u"out", kPassword},
    {"LinkCrcMismatch", LinkCrcMismatch, u"out", kRead},
    {"LinkShortIsReadError", LinkShort, u"out", kRead},
    {"LinkDamagedIsReadError", LinkDamagedDeflate, u"out", kRead},
    {"LinkMethod", LinkMethod, u"out", u"Support for decompression method not registered: BZIP2"},
    {"ThirdEntryCrc", ThirdEntryCrc, u"out", kRead},
};

class ExtractionFailure : public testing::TestWithParam<FailureCase> {};

// The kind that goes with each text of the engine: what the code that decides on a failure
// reads, so that it never needs the text.
rtl::ErrorKind KindOf(const char16_t* message) {
  // Works on the text the row expects, not on the one that was raised, so a wrong kind cannot be
  // hidden by a wrong message.
  const rtl::String text(message);
  // Searching backwards from position 0 can match only at the start, so this is a test for a
  // prefix that does not scan the rest of the text.
  const auto startsWith = [&text](const char16_t* prefix) { return text.rfind(prefix, 0) == 0; };
  if (startsWith(u"Support for decompression method not registered: "))
    return rtl::ErrorKind::UnsupportedMethod;
  if (text == kPassword) return rtl::ErrorKind::WrongPassword;
  if (text == kInvalid || startsWith(kLeaves)) return rtl::ErrorKind::PathRefused;
  if (startsWith(kLinkLeaves)) return rtl::ErrorKind::LinkRefused;
  // Everything else counts as bad data: read and stream errors, "data error" and bad header
  // signatures. A new row whose text belongs to another kind needs a branch above.
  return rtl::ErrorKind::BadData;
}

// Checks the kind first and then the text. Both sides are turned into UTF-8 so that a mismatch is
// printed readably.
void ExpectMessage(const FailureCase& c, const rtl::Exception& e) {
  EXPECT_EQ(e.Kind(), KindOf(c.message)) << rtl::StringToUtf8(e.Message());
  if (c.match == Match::Exact) {
    EXPECT_EQ(rtl::StringToUtf8(e.Message()), rtl::StringToUtf8(c.message));
  } else {
    EXPECT_EQ(
        rtl::StringToUtf8(e.Message().substr(0, std::char_traits<char16_t>::length(c.message))),
        rtl::StringToUtf8(c.message))
        << rtl::StringToUtf8(e.Message());
  }
}

TEST_P(ExtractionFailure, RaisesItsText) {
  const FailureCase& c = GetParam();
  RecordingFileSystem fs;
  fs.AddArchive(u"p.zip", c.build());
  try {
    zip::TZipFile::ExtractZipFile(u"p.zip", c.target, fs);
    // Reached only when nothing was thrown. It records the failure without throwing, so the
    // handler below does not see it.
    ADD_FAILURE() << "extraction succeeded";
  } catch (const rtl::Exception& e) {
    ExpectMessage(c, e);
  }
}

// Files written by workers, largest first: the failure is still the one of the earliest entry.
TEST_P(ExtractionFailure, RaisesItsTextWithWorkers) {
  const FailureCase& c = GetParam();
  for (unsigned workers : {2u, 4u}) {
    // Repeated because the order in which the threads reach their entries can differ from round to
    // round, and the text must not.
    for (int round = 0; round < 3; ++round) {
      RecordingFileSystem memory;
      memory.AddArchive(u"p.zip", c.build());
      // Wraps the in-memory file system that the workers share. Both are made anew each round, so
      // files left by one failed extraction cannot affect the next.
      LockedFileSystem fs(memory);
      try {
        // Opened inside the try, so a failure raised on opening is held to the same text as one
        // raised while extracting.
        std::unique_ptr<zip::IArchive> archive = fs.OpenArchive(u"p.zip");
        zip::ExtractArchive(*archive, fs, c.target, {}, workers);
        ADD_FAILURE() << "extraction succeeded with " << workers << " workers";
      } catch (const rtl::Exception& e) {
        ExpectMessage(c, e);
      }
    }
  }
}

TEST_P(ExtractionFailure, CheckRaisesTheSameTextAndWritesNothing) {
  const FailureCase& c = GetParam();
  RecordingFileSystem fs;
  fs.AddArchive(u"p.zip", c.build());
  try {
    // The target is passed although nothing is written, because the refusals of paths and links
    // depend on it.
    zip::TZipFile::CheckZipFile(u"p.zip", c.target, fs);
    ADD_FAILURE() << "check succeeded";
  } catch (const rtl::Exception& e) {
    ExpectMessage(c, e);
  }
  EXPECT_TRUE(fs.writes.empty());
  EXPECT_TRUE(fs.nodes.empty());
}

INSTANTIATE_TEST_SUITE_P(Archives, ExtractionFailure, testing::ValuesIn(kFailures),
                         [](const testing::TestParamInfo<FailureCase>& info) {
                           // Ends the full test name, as in
                           // Archives/ExtractionFailure.RaisesItsText/EmptyFile.
                           return std::string(info.param.name);
                         });

// The plain tests from here on only share the fixture's name. The parameterised ones run under the
// prefix "Archives/", so the two form separate suites.
TEST(ExtractionFailure, DamagedDirectoryWritesNothing) {
  // The second central header is bad: the first entry must not be written either.
  RecordingFileSystem fs;
  fs.AddArchive(u"p.zip", BadCentralSignature());
  EXPECT_THROW(zip::TZipFile::ExtractZipFile(u"p.zip", u"out", fs), rtl::Exception);
  EXPECT_TRUE(fs.writes.empty());
}

TEST(ExtractionFailure, EntriesBeforeTheFailureStay) {
  RecordingFileSystem fs;
  fs.AddArchive(u"p.zip", ThirdEntryCrc());
  EXPECT_THROW(zip::TZipFile::ExtractZipFile(u"p.zip", u"out", fs), rtl::Exception);
  // These three stop the test when a file is missing, because the lines after them dereference
  // what Find returns.
  ASSERT_NE(fs.Find(u"out\\a"), nullptr);
  ASSERT_NE(fs.Find(u"out\\b"), nullptr);
  ASSERT_NE(fs.Find(u"out\\c"), nullptr);
  EXPECT_EQ(fs.Find(u"out\\a")->content, "first");
  EXPECT_EQ(fs.Find(u"out\\b")->content, "second");
  EXPECT_EQ(fs.Find(u"out\\c")->content, "");  // the block that failed its check is not written
  // A file whose content failed must not be finished off with the time and attributes of a good
  // one.
  EXPECT_FALSE(fs.Find(u"out\\c")->time);
  EXPECT_FALSE(fs.Find(u"out\\c")->attributes);
}

TEST(ExtractionFailure, EscapingEntryWritesNothingOfItself) {
  RecordingFileSystem fs;
  fs.AddArchive(u"p.zip", EscapeAfterGoodEntries());
  EXPECT_THROW(zip::TZipFile::ExtractZipFile(u"p.zip", u"out", fs), rtl::Exception);
  // Neither the target nor the first entry has an "x" in its name, so an "x" in the log could come
  // only from the escaping entry.
  for (const std::string& w : fs.writes) EXPECT_EQ(w.find("x"), std::string::npos) << w;
  EXPECT_NE(fs.Find(u"out\\a"), nullptr);
}

TEST(ExtractionFailure, FileThatCannotBeCreated) {
  RecordingFileSystem fs;
  fs.AddArchive(u"p.zip", Bytes({File("a", "1"), File("b", "2"), File("c", "3")}));
  // The path as the extraction builds it, target and name joined by a backslash. Written
  // otherwise, the refusal would not match and the extraction would succeed.
  fs.refuseCreate.insert(u"out\\b");
  try {
    zip::TZipFile::ExtractZipFile(u"p.zip", u"out", fs);
    ADD_FAILURE();
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(rtl::StringToUtf8(e.Message()), "Cannot create file \"out\\b\". Refused");
  }
  EXPECT_NE(fs.Find(u"out\\a"), nullptr);
  // The entry after the refused one is not attempted, while the one before it stays.
  EXPECT_EQ(fs.Find(u"out\\c"), nullptr);
}

TEST(ExtractionFailure, MissingArchive) {
  RecordingFileSystem fs;
  // No archive was added under this name. Only the type of the exception is checked, not its text.
  EXPECT_THROW(zip::TZipFile::ExtractZipFile(u"none.zip", u"", fs), rtl::Exception);
}

}  // namespace
}  // namespace ziptest
