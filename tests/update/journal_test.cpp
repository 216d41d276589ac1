// The journal read back: whole, cut short at every byte, and not ours.
#include <gtest/gtest.h>

#include "update/journal.hpp"

namespace update {
namespace {

const std::vector<Step> kSteps = {
    {StepKind::Aside, u"C:\\Apps\\App.exe", u"App_old.exe"},
    {StepKind::Keep, u"data\\a b.dat", u"App.rollback.0123456789abcdef\\1"},
    {StepKind::Place, u"App.update.0123456789abcdef\\content\\na\u00efve\t%0A\r\n", u"na\u00efve\t%0A\r\n"},
};

TEST(Journal, ReadsBackWhatWasWritten) {
  const auto journal = ReadJournal(WriteJournal(kSteps));
  ASSERT_TRUE(journal);
  EXPECT_TRUE(journal->complete);
  EXPECT_EQ(journal->steps, kSteps);
}

TEST(Journal, CutShortAnywhereIsIncompleteWithNoSteps) {
  const std::string text = WriteJournal(kSteps);
  for (size_t n = 0; n < text.size(); ++n) {
    const auto journal = ReadJournal(text.substr(0, n));
    ASSERT_TRUE(journal) << n;
    EXPECT_FALSE(journal->complete) << n;
    EXPECT_TRUE(journal->steps.empty()) << n;
  }
}

TEST(Journal, OthersAreNotOurs) {
  for (const char* text : {"kelbrin-update-journal 2\nend\n", "end\n", "kelbrin-update-journal 10\n", "x"})
    EXPECT_FALSE(ReadJournal(text)) << text;
  const auto damaged = ReadJournal(JournalHeader() + "move\ta\tb\nend\n");
  ASSERT_TRUE(damaged);
  EXPECT_FALSE(damaged->complete);
}

}  // namespace
}  // namespace update
