// The journal read back: whole, cut short or damaged at every byte, and not ours.
#include <gtest/gtest.h>

#include "update/journal.hpp"

namespace update {
namespace {

using Status = JournalText::Status;

// Between them the steps use each kind of path, the extremes UINT64_MAX and -10, and a name with a
// tab, a percent sign, a line end and a letter outside ASCII, which must all come back unchanged.
const std::vector<Step> kSteps = {
    {StepKind::Aside, u"C:\\Apps\\App.exe", u"App_old.exe", {PathKind::File, 7, 8, 9, -10}},
    {StepKind::Keep, u"data\\a b.dat", u"1", {PathKind::Link, 1, 2, 0, 0}},
    {StepKind::Keep, u"data\\c.dat", u"2\\1001", {PathKind::File, 1, 4, 5, 6}},
    {StepKind::Place, u"na\u00efve\t%0A\r\n", {}, {PathKind::Directory, UINT64_MAX, 1, 0, 0}},
    {StepKind::Place,
     u"data\\a b.dat",
     {},
     {PathKind::File, 1, 3, 123456789012, 1700000000123456789}},
};

TEST(Journal, ReadsBackWhatWasWritten) {
  const JournalText journal = ReadJournal(WriteJournal(kSteps));
  ASSERT_EQ(journal.status, Status::Whole);
  EXPECT_EQ(journal.steps, kSteps);
  // No steps is still a whole journal, so the status and not an empty list tells a good journal
  // from a bad one.
  const JournalText none = ReadJournal(WriteJournal({}));
  EXPECT_EQ(none.status, Status::Whole);
  EXPECT_TRUE(none.steps.empty());
}

TEST(Journal, CutShortOrChangedAnywhereIsDamagedOnceTheSignatureIsThere) {
  const std::string text = WriteJournal(kSteps);
  // The space counts, which makes 23 characters: a cut at n = 22 loses it and is NotOurs, while n
  // = 23 keeps the signature and is Damaged.
  const size_t signature = std::string("kelbrin-update-journal ").size();
  for (size_t n = 0; n < text.size(); ++n) {
    EXPECT_EQ(ReadJournal(text.substr(0, n)).status,
              n < signature ? Status::NotOurs : Status::Damaged)
        << n;
    std::string changed = text;
    // Flipping the lowest bit gives a different byte whatever was there, so no round reads an
    // unchanged text.
    changed[n] = static_cast<char>(changed[n] ^ 0x01);
    const Status expected = n < signature ? Status::NotOurs : Status::Damaged;
    EXPECT_EQ(ReadJournal(changed).status, expected) << n;
    EXPECT_EQ(ReadJournal(text + "x").status, Status::Damaged);
  }
}

TEST(Journal, OthersAreNotOursAndOtherVersionsAreDamaged) {
  for (const char* text : {"", "end\n", "kelbrin-update", "x", "Kelbrin-update-journal 2\n"})
    EXPECT_EQ(ReadJournal(text).status, Status::NotOurs) << text;
  // Each of these carries the full signature with its space, so none may pass as NotOurs.
  for (const char* text : {"kelbrin-update-journal 1\nend\n", "kelbrin-update-journal 2\nend\n",
                           "kelbrin-update-journal 3\nend\t00000000\n"})
    EXPECT_EQ(ReadJournal(text).status, Status::Damaged) << text;
}

}  // namespace
}  // namespace update
