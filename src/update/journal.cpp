/*
 * Turns the swap's steps into the journal's text and back, on strings alone, without touching the
 * disk. WriteJournal puts a line for each step under the header and closes with a checksum of what
 * came before. ReadJournal checks the signature, the version, the end line and the checksum first,
 * and only then parses the step lines. Escaping keeps tabs and line breaks out of names, so both
 * can serve as separators.
 */
#include "update/journal.hpp"

#include <cinttypes>
#include <cstdio>
#include <optional>
#include <type_traits>

#include "zip/decode/crc32.hpp"

namespace update {

namespace {

// Any version of the first line marks the updater's own; only this one can be read.
constexpr char kSignature[] = "kelbrin-update-journal ";
// The line break belongs to the header, so a first line ending in "20" does not pass for version
// 2.
constexpr char kHeader[] = "kelbrin-update-journal 2\n";
constexpr char kEnd[] = "end\t";

const char* KindName(StepKind kind) {
  switch (kind) {
    case StepKind::Aside:
      return "aside";
    case StepKind::Keep:
      return "keep";
    case StepKind::Place:
      return "place";
  }
  return "";
}

std::optional<StepKind> KindFromName(const std::string& name) {
  if (name == "aside") return StepKind::Aside;
  if (name == "keep") return StepKind::Keep;
  if (name == "place") return StepKind::Place;
  return std::nullopt;
}

std::string Escape(const rtl::String& path) {
  std::string out;
  for (char c : rtl::StringToUtf8(path)) {
    switch (c) {
      // The escape sign has to be escaped too: a name holding "%09" is written as "%2509" and
      // reads back as itself, not as a tab.
      case '%':
        out += "%25";
        break;
      case '\t':
        out += "%09";
        break;
      case '\r':
        out += "%0D";
        break;
      case '\n':
        out += "%0A";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::optional<rtl::String> Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // A "%" cut off at the end gives a code shorter than two digits, which matches none below and
    // fails the whole text; a lower-case "%0d" fails as well.
    const std::string code = text.substr(i + 1, 2);
    if (code == "25")
      out += '%';
    else if (code == "09")
      out += '\t';
    else if (code == "0D")
      out += '\r';
    else if (code == "0A")
      out += '\n';
    else
      return std::nullopt;
    i += 2;
  }
  return rtl::Utf8ToString(out);
}

char KindLetter(PathKind kind) {
  switch (kind) {
    case PathKind::File:
      return 'f';
    case PathKind::Directory:
      return 'd';
    case PathKind::Link:
      return 'l';
    case PathKind::Missing:
      break;
  }
  // ParseIdentity knows no '?', so a journal written with a missing entry's identity would read
  // back as Damaged.
  return '?';
}

std::string FormatIdentity(const Identity& id) {
  // The longest text is 85 characters: the letter, four colons and four numbers of up to 20
  // characters.
  char text[128];
  std::snprintf(text, sizeof text, "%c:%" PRIu64 ":%" PRIu64 ":%" PRIu64 ":%" PRId64,
                KindLetter(id.kind), id.volume, id.file, id.size, id.lastWrite);
  return text;
}

// Decimal digits only, the whole field, no overflow.
template <typename T>
bool ParseNumber(const std::string& field, T& value) {
  // The largest unsigned 64-bit value, 18446744073709551615, has 20 digits.
  if (field.empty() || field.size() > 20) return false;
  bool negative = false;
  size_t at = 0;
  // For an unsigned type a "-" is left to the digit check, which refuses it.
  if (std::is_signed<T>::value && field[0] == '-') {
    negative = true;
    at = 1;
    if (field.size() == 1) return false;
  }
  uint64_t v = 0;
  for (; at < field.size(); ++at) {
    const char c = field[at];
    if (c < '0' || c > '9') return false;
    const uint64_t next = v * 10 + static_cast<uint64_t>(c - '0');
    // A result past 64 bits wraps, and a tenth of it is no longer `v`: for 18446744073709551616
    // the last digit wraps `next` to 0, while `v` is 1844674407370955161.
    if (next / 10 != v) return false;
    v = next;
  }
  value = negative ? static_cast<T>(-static_cast<int64_t>(v)) : static_cast<T>(v);
  return true;
}

std::optional<Identity> ParseIdentity(const std::string& text) {
  std::vector<std::string> fields;
  size_t at = 0;
  for (;;) {
    const size_t colon = text.find(':', at);
    fields.push_back(text.substr(at, colon == std::string::npos ? std::string::npos : colon - at));
    if (colon == std::string::npos) break;
    at = colon + 1;
  }
  if (fields.size() != 5 || fields[0].size() != 1) return std::nullopt;
  Identity id;
  switch (fields[0][0]) {
    case 'f':
      id.kind = PathKind::File;
      break;
    case 'd':
      id.kind = PathKind::Directory;
      break;
    case 'l':
      id.kind = PathKind::Link;
      break;
    default:
      return std::nullopt;
  }
  if (!ParseNumber(fields[1], id.volume) || !ParseNumber(fields[2], id.file) ||
      !ParseNumber(fields[3], id.size) || !ParseNumber(fields[4], id.lastWrite))
    return std::nullopt;
  return id;
}

// Even an empty line gives one field, so ParseStep can read the first without a check; a tab at
// the end adds an empty field.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t at = 0;
  for (;;) {
    const size_t tab = line.find('\t', at);
    fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
    if (tab == std::string::npos) return fields;
    at = tab + 1;
  }
}

std::optional<Step> ParseStep(const std::string& line) {
  const std::vector<std::string> fields = SplitTabs(line);
  const auto kind = KindFromName(fields[0]);
  if (!kind) return std::nullopt;
  // A place line has no kept name, so it has three fields: kind, path and identity. A field too
  // many is refused like one too few.
  const size_t expected = *kind == StepKind::Place ? 3 : 4;
  if (fields.size() != expected) return std::nullopt;
  Step step{*kind, {}, {}, {}};
  const auto path = Unescape(fields[1]);
  if (!path || path->empty()) return std::nullopt;
  step.path = *path;
  if (*kind != StepKind::Place) {
    const auto kept = Unescape(fields[2]);
    if (!kept || kept->empty()) return std::nullopt;
    step.kept = *kept;
  }
  const auto moved = ParseIdentity(fields.back());
  if (!moved) return std::nullopt;
  step.moved = *moved;
  return step;
}

std::string Hex8(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08" PRIx32, value);
  return text;
}

}  // namespace

std::string WriteJournal(const std::vector<Step>& steps) {
  std::string text = kHeader;
  for (const Step& step : steps) {
    text += KindName(step.kind);
    text += '\t' + Escape(step.path);
    if (step.kind != StepKind::Place) text += '\t' + Escape(step.kept);
    text += '\t' + FormatIdentity(step.moved) + '\n';
  }
  // Taken before the end line is added, so it covers the header and the steps with their line
  // breaks, the same bytes ReadJournal sums up to `endAt`.
  const uint32_t crc = zip::Crc32(0, text.data(), text.size());
  text += kEnd + Hex8(crc) + '\n';
  return text;
}

JournalText ReadJournal(const std::string& text) {
  JournalText journal;
  if (text.compare(0, sizeof kSignature - 1, kSignature) != 0) return journal;
  // From here on an early return means Damaged, with no steps handed out, even when only the last
  // step line fails.
  journal.status = JournalText::Status::Damaged;
  const std::string header = kHeader;
  if (text.compare(0, header.size(), header) != 0) return journal;
  // The last line is "end", a tab and the checksum of everything before it.
  const size_t endLine = sizeof kEnd - 1 + 8 + 1;
  // The shortest text let through is a journal of no steps: 25 bytes of header and 13 of end line.
  // Without the size check `endAt` could wrap or fall inside the header.
  if (text.size() < header.size() + endLine || text.back() != '\n') return journal;
  const size_t endAt = text.size() - endLine;
  if (text.compare(endAt, sizeof kEnd - 1, kEnd) != 0) return journal;
  if (text.compare(endAt + sizeof kEnd - 1, 8, Hex8(zip::Crc32(0, text.data(), endAt))) != 0)
    return journal;
  std::vector<Step> steps;
  size_t at = header.size();
  while (at < endAt) {
    // A line break is found each time, since the text was checked to end in one; an empty line
    // fails in ParseStep.
    const size_t end = text.find('\n', at);
    const auto step = ParseStep(text.substr(at, end - at));
    if (!step) return journal;
    steps.push_back(*step);
    at = end + 1;
  }
  journal.status = JournalText::Status::Whole;
  journal.steps = std::move(steps);
  return journal;
}

}  // namespace update
