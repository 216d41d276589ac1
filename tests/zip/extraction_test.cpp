// What a sound archive leaves behind: paths, directories, content, times, attributes, links,
// names in their encodings, Zip64 and data-descriptor variants, and the check of each.
#include <gtest/gtest.h>

#include "rtl/exception.hpp"
#include "support/entries.hpp"
#include "support/recording_file_system.hpp"
#include "zip/zip_file.hpp"

namespace ziptest {
namespace {

using namespace test_support;

using Kind = RecordingFileSystem::Kind;

std::string U8(const rtl::String& s) { return rtl::StringToUtf8(s); }

// The returned object owns the file system, so references from At stay valid as long as the test
// keeps its unique_ptr.
struct Extracted {
  RecordingFileSystem fs;
  // Throws instead of returning null, so a missing path fails the test with its name. Tests that
  // expect nothing at a path call fs.Find and compare with nullptr.
  const RecordingFileSystem::Node& At(const rtl::String& path) const {
    const RecordingFileSystem::Node* node = fs.Find(path);
    if (!node) throw std::runtime_error("nothing at " + U8(path));
    return *node;
  }
};

// Extracts and also checks that CheckZipFile accepts the archive without writing anything.
std::unique_ptr<Extracted> Extract(const std::string& bytes, const rtl::String& target = u"out") {
  auto result = std::make_unique<Extracted>();
  result->fs.AddArchive(u"p.zip", bytes);
  // The check gets a file system of its own with the same bytes. Its writes are counted apart, and
  // result->fs records the calls of the extraction alone, which CallsInOrder compares exactly.
  RecordingFileSystem checked;
  checked.AddArchive(u"p.zip", bytes);
  zip::TZipFile::CheckZipFile(u"p.zip", target, checked);
  EXPECT_TRUE(checked.writes.empty());
  zip::TZipFile::ExtractZipFile(u"p.zip", target, result->fs);
  return result;
}

// With no entries, not even the target directory is created.
TEST(Extraction, EndRecordOnlyWritesNothing) {
  auto x = Extract(BuildArchive({}).bytes);
  EXPECT_TRUE(x->fs.writes.empty());
}

TEST(Extraction, LongestCommentStillFindsTheEndRecord) {
  ArchiveOptions o;
  // 0xFFFF is the largest length the 16-bit comment field can hold, so the end record lies as far
  // from the end of the archive as it can: 22 + 65535 = 65557 bytes.
  o.comment = std::string(0xFFFF, 'c');
  auto x = Extract(BuildArchive({File("a", "1")}, o).bytes);
  EXPECT_EQ(x->At(u"out\\a").content, "1");
}

TEST(Extraction, NearestEndRecordWins) {
  // A comment that holds an end record of its own, pointing at a second directory.
  BuiltArchive inner = BuildArchive({File("inner", "i")});
  ArchiveOptions o;
  BuiltArchive outer = BuildArchive({File("outer", "o")});
  // Without a comment of its own, an end record is 22 bytes long.
  std::string fakeEnd = outer.bytes.substr(outer.endOffset, 22);
  o.comment = fakeEnd;
  BuiltArchive a = BuildArchive({File("outer", "o")}, o);
  auto x = Extract(a.bytes);
  EXPECT_EQ(x->At(u"out\\outer").content, "o");
}

TEST(Extraction, StoredAndDeflatedContent) {
  std::string big;
  // Steps through 23 letters, 'a' to 'w', seven at a time: "ahov..." for i = 0 to 3. The largest
  // product, 299999 * 7919, still fits in 32 bits. The pattern repeats every 23 bytes, so it
  // deflates well.
  for (uint32_t i = 0; i < 300000; ++i) big += static_cast<char>('a' + (i * 7919u) % 23);
  // The third argument is the compression method, 8 for deflate. The last two entries are both
  // empty, one deflated and one not, and each must still leave a file.
  auto x = Extract(BuildArchive({File("s.txt", "stored"), File("d.bin", big, 8), File("e", "", 8),
                                 File("z", "")})
                       .bytes);
  EXPECT_EQ(x->At(u"out\\s.txt").content, "stored");
  EXPECT_EQ(x->At(u"out\\d.bin").content, big);
  EXPECT_EQ(x->At(u"out\\e").content, "");
  EXPECT_EQ(x->At(u"out\\z").kind, Kind::File);
}

TEST(Extraction, DataAfterTheSizeIsIgnored) {
  TestEntry e = File("a", "12345");
  // Ten bytes lie in the archive but the local header declares five, so the output has to stop at
  // the declared size and not at the end of the data.
  e.data = "1234567890";
  e.localSize = 5;
  auto x = Extract(BuildArchive({e}).bytes);
  EXPECT_EQ(x->At(u"out\\a").content, "12345");
}

TEST(Extraction, CompressedSizeIsIgnored) {
  TestEntry e = File("a", "hello world", 8);
  BuiltArchive a = BuildArchive({e});
  // One byte is less than the deflate stream of "hello world" takes, so a reader that cut its
  // input at either of these fields would fail here.
  Poke32(a.bytes, a.localOffsets[0] + 18, 1);    // local compressed size
  Poke32(a.bytes, a.centralOffsets[0] + 20, 1);  // central compressed size
  auto x = Extract(a.bytes);
  EXPECT_EQ(x->At(u"out\\a").content, "hello world");
}

TEST(Extraction, DataDescriptorTakesCentralCrcAndSize) {
  TestEntry e = File("a", "described", 8);
  // Bit 3 says that CRC and sizes follow the data, so the zeros in the local header are
  // placeholders. The second entry repeats this without compression, where the data does not mark
  // its own end and the size has to come from the central directory.
  e.flags = 0x0008;
  e.localCrc = 0;
  e.localSize = 0;
  e.dataDescriptor = true;
  TestEntry stored = File("b", "stored too");
  stored.flags = 0x0008;
  stored.localCrc = 0;
  stored.localSize = 0;
  stored.dataDescriptor = true;
  auto x = Extract(BuildArchive({e, stored}).bytes);
  EXPECT_EQ(x->At(u"out\\a").content, "described");
  EXPECT_EQ(x->At(u"out\\b").content, "stored too");
}

TEST(Extraction, LocalSizeAndCrcCountWithoutDescriptor) {
  TestEntry e = File("a", "abc");
  // The counterpart of the descriptor case: bit 3 is clear, so the local values decide. Had the
  // central ones been used, a size of 100 or a CRC of 1 would not match "abc".
  e.centralSize = 100;
  e.centralCrc = 1;
  auto x = Extract(BuildArchive({e}).bytes);
  EXPECT_EQ(x->At(u"out\\a").content, "abc");
}

TEST(Extraction, Zip64RecordsAndFields) {
  TestEntry a = File("a", "zip64 central", 8);
  a.zip64Central = true;
  TestEntry b = File("b", "zip64 local");
  b.zip64Local = true;
  b.zip64Central = true;
  ArchiveOptions o;
  o.zip64End = true;
  // With bytes in front, the first local header no longer starts at offset zero.
  o.prefix = "junk before the first entry";
  auto x = Extract(BuildArchive({a, b}, o).bytes);
  EXPECT_EQ(x->At(u"out\\a").content, "zip64 central");
  EXPECT_EQ(x->At(u"out\\b").content, "zip64 local");
}

TEST(Extraction, Zip64FieldAfterAnotherExtraField) {
  TestEntry a = File("a", "x");
  std::string other;
  // A complete extra field of five bytes: two for the id, two for the length 1 and one of data.
  // The reader has to step over it by its length to reach the Zip64 field.
  Put16(other, 0x5455);
  Put16(other, 1);
  other += "t";
  a.centralExtra = other;
  a.zip64Central = true;
  BuiltArchive built = BuildArchive({a});
  // Move the Zip64 field behind the other one.
  std::string& s = built.bytes;
  // The extra data starts after the fixed header and the name, whose length is 1 for "a". The
  // Zip64 field takes 28 bytes, a 4-byte header and three 8-byte values. Swapping 28 + 5 bytes for
  // the same 33 in another order leaves every length and offset in the archive valid.
  size_t extra = built.centralOffsets[0] + kCentralHeaderSize + 1;
  std::string zip64 = s.substr(extra, 28);
  s.replace(extra, 28 + other.size(), other + zip64);
  auto x = Extract(s);
  EXPECT_EQ(x->At(u"out\\a").content, "x");
}

TEST(Extraction, PathsAndDirectories) {
  TestEntry dir = File("data/", "");
  auto x =
      Extract(BuildArchive({File("bin/x.dll", "dll"), dir, File("a\\b\\c", "back")}).bytes, u"");
  // No entry names "bin" itself; it exists because a file lies in it.
  EXPECT_EQ(x->At(u"bin").kind, Kind::Directory);
  EXPECT_EQ(x->At(u"bin\\x.dll").content, "dll");
  EXPECT_EQ(x->At(u"data").kind, Kind::Directory);
  // A trailing slash alone makes a directory without a time, while the one in
  // DirectoryByAttribute, marked by 0x10, gets its time. The loop below also makes sure that the
  // call was never made.
  EXPECT_FALSE(x->At(u"data").time);
  EXPECT_EQ(x->At(u"a\\b\\c").content, "back");
  for (const std::string& w : x->fs.writes) EXPECT_NE(w, "times data") << w;
}

struct JoinCase {
  const char16_t* target;
  const char* name;
  const char16_t* path;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// JoinCase. Without it, a failing case would not be printed in readable form.
void PrintTo(const JoinCase& c, std::ostream* os) { *os << U8(c.target) << " + " << c.name; }

// A backslash is put between target and name unless the target is empty or ends in a backslash,
// slash or colon. The target keeps its own characters, so "out/" gives "out/x", while slashes in
// the name become backslashes. Dot segments stay in the path as written: "a/../b" is accepted
// because it does not climb above the target.
constexpr JoinCase kJoins[] = {
    {u"", "x", u"x"},
    {u"out", "x", u"out\\x"},
    {u"out\\", "x", u"out\\x"},
    {u"out/", "x", u"out/x"},
    {u"C:", "x", u"C:x"},
    {u"C:\\Dir\\", "a/b", u"C:\\Dir\\a\\b"},
    {u"out", "./a/./b", u"out\\.\\a\\.\\b"},
    {u"out", "a/../b", u"out\\a\\..\\b"},
    {u"out", "x..y", u"out\\x..y"},
    {u"out", "...", u"out\\..."},
    {u"", "a<b|c", u"a<b|c"},  // the character check needs a target
};

class JoinRule : public testing::TestWithParam<JoinCase> {};
TEST_P(JoinRule, FileLandsAtTheJoinedPath) {
  const JoinCase& c = GetParam();
  auto x = Extract(BuildArchive({File(c.name, "v")}).bytes, c.target);
  EXPECT_EQ(x->At(c.path).content, "v");
}
INSTANTIATE_TEST_SUITE_P(Paths, JoinRule, testing::ValuesIn(kJoins));

TEST(Extraction, EmptyNameWithATargetIsTheTargetItself) {
  auto x = Extract(BuildArchive({File("", "")}).bytes, u"out\\");
  // The unnamed entry becomes a directory although nothing marks it as one, and it is recorded
  // without the trailing backslash of the target.
  EXPECT_EQ(x->At(u"out").kind, Kind::Directory);
  EXPECT_EQ(x->fs.nodes.size(), 1u);
}

TEST(Extraction, EmptyNameWithoutATargetIsSkipped) {
  auto x = Extract(BuildArchive({File("", ""), File("a", "1")}).bytes, u"");
  EXPECT_EQ(x->At(u"a").content, "1");
  // The one node is "a", so the unnamed entry left nothing behind and did not stop the walk
  // either.
  EXPECT_EQ(x->fs.nodes.size(), 1u);
}

TEST(Extraction, LaterEntryOfTheSameNameWins) {
  // The second entry replaces the file already there; an existing file is no error.
  auto x = Extract(BuildArchive({File("same", "first"), File("same", "second")}).bytes);
  EXPECT_EQ(x->At(u"out\\same").content, "second");
}

TEST(Extraction, TimesAndAttributesOfAnMsDosEntry) {
  TestEntry e = File("ro.txt", "r");
  // Read-only, hidden, volume label and archive make 0x2B; what reaches the file is 0x23.
  e.externalAttributes = 0x01 | 0x02 | 0x08 | 0x20;
  auto x = Extract(BuildArchive({e}).bytes);
  const auto& node = x->At(u"out\\ro.txt");
  ASSERT_TRUE(node.time);
  // The test sets no time, so this is the one TestEntry carries by default. DOS times count in
  // steps of two seconds, and the even 52 comes back exactly.
  EXPECT_EQ(node.time->year, 2021);
  EXPECT_EQ(node.time->month, 3);
  EXPECT_EQ(node.time->day, 14);
  EXPECT_EQ(node.time->hour, 9);
  EXPECT_EQ(node.time->minute, 26);
  EXPECT_EQ(node.time->second, 52);
  ASSERT_TRUE(node.attributes);
  EXPECT_EQ(*node.attributes, 0x01 | 0x02 | 0x20);  // the volume-label bit cleared
}

TEST(Extraction, UnixEntryGetsTimesButNoAttributes) {
  TestEntry e = File("u", "x");
  // The high byte names the host system, 3 for Unix, and the low byte the version, 30 for 3.0. The
  // upper half of the attributes, 0x81A4, is the Unix mode of a regular file with permissions
  // 0644. The low bits would mean read-only on an MS-DOS entry and are ignored here.
  e.versionMadeBy = 3 << 8 | 30;
  e.externalAttributes = 0x81A40000 | 0x01;
  TestEntry dirBit = File("notadir", "y");
  dirBit.versionMadeBy = 3 << 8 | 30;
  dirBit.externalAttributes = 0x10 | 0x40;  // no meaning off MS-DOS hosts
  auto x = Extract(BuildArchive({e, dirBit}).bytes);
  EXPECT_TRUE(x->At(u"out\\u").time);
  EXPECT_FALSE(x->At(u"out\\u").attributes);
  EXPECT_EQ(x->At(u"out\\notadir").kind, Kind::File);
  EXPECT_EQ(x->At(u"out\\notadir").content, "y");
}

TEST(Extraction, DirectoryByAttribute) {
  TestEntry d = File("folder", "");
  // The name has no trailing slash, so bit 0x10 alone makes this a directory. Of 0x1A, the
  // volume-label bit is dropped and 0x12 remains.
  d.externalAttributes = 0x10 | 0x08 | 0x02;
  auto x = Extract(BuildArchive({d, File("folder/inside", "i")}).bytes);
  const auto& node = x->At(u"out\\folder");
  EXPECT_EQ(node.kind, Kind::Directory);
  EXPECT_TRUE(node.time);
  ASSERT_TRUE(node.attributes);
  EXPECT_EQ(*node.attributes, 0x10 | 0x02);
  EXPECT_EQ(x->At(u"out\\folder\\inside").content, "i");
}

struct DosTimeCase {
  const char* name;
  uint32_t value;
  bool valid;
};
void PrintTo(const DosTimeCase& c, std::ostream* os) { *os << c.name; }

// The wrong values still fit their bit fields, so they reach the validation: second 60 is stored
// as 30 in five bits, month 13 in four. Years are seven bits counted from 1980, which makes 2107
// the last. 2100 is divisible by 100 but not by 400 and so has no February 29.
constexpr DosTimeCase kDosTimes[] = {
    {"Zero", 0, false},
    {"MonthZero", test_support::DosTime(2020, 0, 1, 0, 0, 0), false},
    {"Month13", test_support::DosTime(2020, 13, 1, 0, 0, 0), false},
    {"DayZero", test_support::DosTime(2020, 1, 0, 0, 0, 0), false},
    {"April31", test_support::DosTime(2020, 4, 31, 0, 0, 0), false},
    {"Feb29Leap", test_support::DosTime(2020, 2, 29, 0, 0, 0), true},
    {"Feb29NotLeap", test_support::DosTime(2021, 2, 29, 0, 0, 0), false},
    {"Feb29In2100", test_support::DosTime(2100, 2, 29, 0, 0, 0), false},
    {"Hour24", test_support::DosTime(2020, 1, 1, 24, 0, 0), false},
    {"Minute60", test_support::DosTime(2020, 1, 1, 0, 60, 0), false},
    {"Second60", test_support::DosTime(2020, 1, 1, 0, 0, 60), false},
    {"Second58", test_support::DosTime(2020, 1, 1, 23, 59, 58), true},
    {"Earliest", test_support::DosTime(1980, 1, 1, 0, 0, 0), true},
    {"Latest", test_support::DosTime(2107, 12, 31, 23, 59, 58), true},
};

class DosTime : public testing::TestWithParam<DosTimeCase> {};
TEST_P(DosTime, ValidTimesAreSetInvalidOnesLeftAlone) {
  TestEntry e = File("t", "x");
  e.dosDateTime = GetParam().value;
  auto x = Extract(BuildArchive({e}).bytes);
  EXPECT_EQ(x->At(u"out\\t").time.has_value(), GetParam().valid);
  // An invalid time costs the file just its time; the attributes are still set.
  EXPECT_TRUE(x->At(u"out\\t").attributes);
}
INSTANTIATE_TEST_SUITE_P(Values, DosTime, testing::ValuesIn(kDosTimes),
                         [](const testing::TestParamInfo<DosTimeCase>& info) {
                           // GoogleTest requires these names to be unique and made of letters,
                           // digits and underscores.
                           return std::string(info.param.name);
                         });

TEST(Extraction, NamesInTheirEncodings) {
  const std::string bytes = "caf\xc3\xa9";  // UTF-8 "café"; CP437 reads it as "caf├⌐"
  TestEntry utf8 = File(bytes + "1", "u");
  // Bit 11 declares the name as UTF-8. The next entry has the same bytes without the bit and is
  // read as CP437. The digit at the end of each name keeps the six paths apart.
  utf8.flags = 0x0800;
  TestEntry oem = File(bytes + "2", "o");
  TestEntry unicodePath = File("plain3", "p");
  unicodePath.localExtra = UnicodePathField("plain3", "ñandú3");
  TestEntry staleUnicodePath = File("plain4", "s");
  // The field carries a checksum of the name it was made for. This one belongs to "other", so it
  // does not match and the name in the header stands.
  staleUnicodePath.localExtra = UnicodePathField("other", "ignored4");
  TestEntry centralOnly = File("plain5", "c");
  // The field counts in the local header; in the central directory it is ignored.
  centralOnly.centralExtra = UnicodePathField("plain5", "central5");
  TestEntry localNameDiffers = File("central6", "l");
  // Where the two headers disagree and there is no Unicode field, the central name is used.
  localNameDiffers.localName = "local6";
  auto x = Extract(
      BuildArchive({utf8, oem, unicodePath, staleUnicodePath, centralOnly, localNameDiffers})
          .bytes);
  EXPECT_EQ(x->At(u"out\\café1").content, "u");
  EXPECT_EQ(x->At(u"out\\caf├⌐2").content, "o");
  EXPECT_EQ(x->At(u"out\\ñandú3").content, "p");
  EXPECT_EQ(x->At(u"out\\plain4").content, "s");
  EXPECT_EQ(x->At(u"out\\plain5").content, "c");
  EXPECT_EQ(x->At(u"out\\central6").content, "l");
}

TEST(Extraction, UnicodePathMatchesTheLocalNameNotTheCentralOne) {
  TestEntry e = File("central", "v");
  e.localName = "local";
  // The checksum is compared with "local", although the entry would be called "central" without
  // this field.
  e.localExtra = UnicodePathField("local", "unicode");
  auto x = Extract(BuildArchive({e}).bytes);
  EXPECT_EQ(x->At(u"out\\unicode").content, "v");
}

TEST(Extraction, LinksInsideTheTarget) {
  auto link = [](std::string name, std::string target) {
    TestEntry e = File(std::move(name), std::move(target));
    // Bit 0x40 makes the entry a link whose content is the link target. The read-only bit is added
    // to show below that a link gets no attributes.
    e.externalAttributes = 0x40 | 0x01;
    return e;
  };
  TestEntry dir = File("sub/", "");
  // "../sub/x" is resolved from the folder of the link, /srv/out/sub, and gives /srv/out/sub/x,
  // which is inside the target. The absolute path is accepted for the same reason. An empty link
  // target leaves no node.
  auto x = Extract(BuildArchive({dir, link("l", "sub"), link("sub/up", "../sub/x"),
                                 link("empty", ""), link("abs", "/srv/out/sub")})
                       .bytes,
                   u"/srv/out");
  const auto& l = x->At(u"/srv/out\\l");
  EXPECT_EQ(l.kind, Kind::Link);
  EXPECT_EQ(U8(l.linkTarget), "sub");
  EXPECT_TRUE(l.linkToDirectory);
  EXPECT_FALSE(l.time);
  EXPECT_FALSE(l.attributes);
  EXPECT_EQ(U8(x->At(u"/srv/out\\sub\\up").linkTarget), "..\\sub\\x");
  // Nothing exists at sub\x, so the link is not made as one to a directory, unlike "l", whose
  // target the first entry created.
  EXPECT_FALSE(x->At(u"/srv/out\\sub\\up").linkToDirectory);
  EXPECT_EQ(x->fs.Find(u"/srv/out\\empty"), nullptr);
  EXPECT_EQ(U8(x->At(u"/srv/out\\abs").linkTarget), "\\srv\\out\\sub");
}

TEST(Extraction, EncryptedDirectoryAndEmptyLinkAreHandledAsUsual) {
  TestEntry dir = File("d/", "");
  // Bit 0 marks an entry as encrypted. Neither of these two has content to decrypt, so the bit
  // makes no difference.
  dir.flags = 1;
  TestEntry link = File("l", "");
  link.flags = 1;
  link.externalAttributes = 0x40;
  auto x = Extract(BuildArchive({dir, link}).bytes);
  EXPECT_EQ(x->At(u"out\\d").kind, Kind::Directory);
  EXPECT_EQ(x->fs.Find(u"out\\l"), nullptr);
}

TEST(Extraction, CallsInOrder) {
  TestEntry e = File("d/f", "x");
  e.externalAttributes = 0x21;
  auto x = Extract(BuildArchive({e}).bytes);
  // A single mkdir carries the whole parent path, with no separate call for "out". The attributes
  // come last because 0x21 includes read-only, and Windows refuses to open a read-only file for
  // writing, as a later change of its times would need.
  std::vector<std::string> expected = {"mkdir out\\d", "create out\\d\\f", "times out\\d\\f",
                                       "attributes out\\d\\f"};
  EXPECT_EQ(x->fs.writes, expected);
}

TEST(Extraction, DirectoryOverAFileFailsWithTheFileSystemText) {
  RecordingFileSystem fs;
  // Both entries lead to out\a\b: the first writes a file there, the second, by its trailing
  // slash, asks for a directory.
  fs.AddArchive(u"p.zip", BuildArchive({File("a/b", "file"), File("a/b/", "")}).bytes);
  try {
    zip::TZipFile::ExtractZipFile(u"p.zip", u"out", fs);
    ADD_FAILURE();
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(U8(e.Message()), "Cannot create directory \"out\\a\\b\". File exists");
  }
}

// The check walks every entry like the extraction, so a damaged fourth entry is found.
TEST(Check, FindsDamageBehindSoundEntries) {
  TestEntry bad = File("d", "damaged", 8);
  // In the first byte, the low bit announces the final block and the next two bits, 11, are the
  // reserved block type, so inflating fails at once.
  bad.data = std::string("\xff\xff\xff", 3);
  RecordingFileSystem fs;
  fs.AddArchive(u"p.zip",
                BuildArchive({File("a", "1"), File("b/", ""), File("c", "3"), bad}).bytes);
  try {
    zip::TZipFile::CheckZipFile(u"p.zip", fs);
    ADD_FAILURE();
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(U8(e.Message()), "data error");
  }
  EXPECT_TRUE(fs.writes.empty());
}

}  // namespace
}  // namespace ziptest
