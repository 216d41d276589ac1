#include "update/journal.hpp"

namespace update {

namespace {

constexpr char kHeader[] = "kelbrin-update-journal 1\n";
constexpr char kEnd[] = "end";

const char* KindName(StepKind kind) {
  switch (kind) {
    case StepKind::Aside: return "aside";
    case StepKind::Keep: return "keep";
    case StepKind::Place: return "place";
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
      case '%': out += "%25"; break;
      case '\t': out += "%09"; break;
      case '\r': out += "%0D"; break;
      case '\n': out += "%0A"; break;
      default: out += c;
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
    const std::string code = text.substr(i + 1, 2);
    if (code == "25") out += '%';
    else if (code == "09") out += '\t';
    else if (code == "0D") out += '\r';
    else if (code == "0A") out += '\n';
    else return std::nullopt;
    i += 2;
  }
  return rtl::Utf8ToString(out);
}

std::optional<Step> ParseStep(const std::string& line) {
  const size_t first = line.find('\t');
  const size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
  if (second == std::string::npos || line.find('\t', second + 1) != std::string::npos) return std::nullopt;
  const auto kind = KindFromName(line.substr(0, first));
  const auto from = Unescape(line.substr(first + 1, second - first - 1));
  const auto to = Unescape(line.substr(second + 1));
  if (!kind || !from || !to || from->empty() || to->empty()) return std::nullopt;
  return Step{*kind, *from, *to};
}

}  // namespace

std::string JournalHeader() { return kHeader; }

std::string WriteJournal(const std::vector<Step>& steps) {
  std::string text = kHeader;
  for (const Step& step : steps)
    text += std::string(KindName(step.kind)) + '\t' + Escape(step.from) + '\t' + Escape(step.to) + '\n';
  text += kEnd;
  text += '\n';
  return text;
}

std::optional<ParsedJournal> ReadJournal(const std::string& text) {
  const std::string header = kHeader;
  // A journal is rewritten in place (its first line, then the whole plan): one cut short while
  // being rewritten may hold only part of its first line, or nothing.
  if (text.size() < header.size() && header.compare(0, text.size(), text) == 0) return ParsedJournal{};
  if (text.compare(0, header.size(), header) != 0) return std::nullopt;
  ParsedJournal journal;
  size_t at = header.size();
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) break;  // a last line cut short
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line == kEnd) {
      journal.complete = at == text.size();
      break;
    }
    const auto step = ParseStep(line);
    if (!step) break;  // damaged: treated as cut short
    journal.steps.push_back(*step);
  }
  if (!journal.complete) journal.steps.clear();
  return journal;
}

}  // namespace update
