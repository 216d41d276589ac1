// The swap's journal: every step of the swap, in order, written to disk before the first one
// runs. Each step can be undone by looking at the disk alone (a staged or rollback name exists
// only until its step has run), so the journal needs no record per step: a later run reads it
// and undoes whatever part of it had happened.
//
// Format, UTF-8 lines: "kelbrin-update-journal 1", then one line per step (kind, tab, from,
// tab, to; "%", tab, CR and LF in paths written as %25, %09, %0D, %0A), then "end". A journal
// without its last line was cut short while being written: no step had run.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "rtl/text.hpp"

namespace update {

enum class StepKind {
  Aside,  // the application's executable moved to its backup name (silent when it cannot be)
  Keep,   // what stood at a path moved into the rollback folder
  Place,  // a staged entry moved to its path
};

struct Step {
  StepKind kind;
  rtl::String from, to;
  bool operator==(const Step& o) const { return kind == o.kind && from == o.from && to == o.to; }
};

// The journal's first line alone, written when the staging folder is made: it marks the folder
// as the updater's own.
std::string JournalHeader();

std::string WriteJournal(const std::vector<Step>& steps);

struct ParsedJournal {
  bool complete = false;    // ends with "end": the steps are all there
  std::vector<Step> steps;  // when complete
};

// Nothing when `text` does not begin with the journal's first line, or a part of it cut short
// (not a journal of ours).
std::optional<ParsedJournal> ReadJournal(const std::string& text);

}  // namespace update
