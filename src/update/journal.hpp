// The swap's journal: every step of the swap, in order, with what each step moves, written to
// disk whole (update_file_system.hpp, WriteDurably) before the first step runs. A later run
// reads it and undoes whatever part of it had happened, moving back only what the step moved.
//
// Format, UTF-8 lines ("%", tab, CR and LF in names written as %25, %09, %0D, %0A):
//   kelbrin-update-journal 2
//   aside <tab> executable <tab> backup <tab> identity
//   keep  <tab> path below the target <tab> name in the rollback folder <tab> identity
//   place <tab> path below the content folder and the target <tab> identity
//   end <tab> CRC-32 of every byte before this line, 8 lower-case hex digits
// An identity is "<f|d|l>:<volume>:<file>:<size>:<last write>", decimal. A staging folder gets
// a journal of no steps when it is made, which marks it as the updater's own.
#pragma once
#include <string>
#include <vector>

#include "rtl/text.hpp"
#include "update/update_file_system.hpp"

namespace update {

enum class StepKind {
  Aside,  // the application's executable moved to its backup name (silent when it cannot be)
  Keep,   // what stood at a path moved into the rollback folder
  Place,  // a staged entry moved to its path
};

struct Step {
  StepKind kind;
  // Aside: the executable as the run was given it. Keep, Place: the entry's path below the
  // target, the same below the content folder.
  rtl::String path;
  // Aside: the backup's name. Keep: the name in the rollback folder. Place: empty.
  rtl::String kept;
  // What the step moves, read when the plan was made.
  Identity moved;
  bool operator==(const Step& o) const {
    return kind == o.kind && path == o.path && kept == o.kept && moved == o.moved;
  }
};

std::string WriteJournal(const std::vector<Step>& steps);

struct JournalText {
  enum class Status {
    NotOurs,  // no journal of this updater's: left alone
    Damaged,  // the updater's first line, but not whole or not readable: trusted with nothing
    Whole,    // every step, checked
  };
  Status status = Status::NotOurs;
  std::vector<Step> steps;  // when whole
};

JournalText ReadJournal(const std::string& text);

}  // namespace update
