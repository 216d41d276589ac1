/*
 * Builds the names of an update's folders and recognises them again. A folder name is the base, an
 * infix and 16 hex digits; the staging and rollback folders share base and digits, so a staging
 * folder found on disk gives the paths of both. Recognition is strict when looking for a staging
 * folder to take up, and loose when deciding whether a name is reserved.
 */
#include "update/update_folders.hpp"

#include <chrono>
#include <random>

#include "update/target_lock.hpp"

namespace update {

namespace {

constexpr size_t kDigits = 16;
constexpr char16_t kStagingInfix[] = u".update.";
constexpr char16_t kRollbackInfix[] = u".rollback.";

// ASCII letters only: any other letter has to match exactly.
char16_t Lower(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool SameNoCase(rtl::StringView a, rtl::StringView b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool IsDigits(rtl::StringView s, bool anyCase) {
  if (s.size() != kDigits) return false;
  for (char16_t c : s) {
    if (anyCase) c = Lower(c);
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
  }
  return true;
}

// `name` is base + infix + digits; the digits, or nothing.
std::optional<rtl::String> Digits(const rtl::String& name, const rtl::String& base,
                                  rtl::StringView infix, bool anyCase) {
  const size_t prefix = base.size() + infix.size();
  // The exact length comes first: it keeps both views below inside the name.
  if (name.size() != prefix + kDigits) return std::nullopt;
  rtl::StringView head(name.data(), prefix);
  const rtl::String expected = base + rtl::String(infix);
  if (anyCase ? !SameNoCase(head, expected) : head != expected) return std::nullopt;
  rtl::StringView digits(name.data() + prefix, kDigits);
  if (!IsDigits(digits, anyCase)) return std::nullopt;
  return rtl::String(digits);
}

}  // namespace

// No separator goes after a colon: C: joined with a gives C:a, relative to the drive's current
// directory, where a backslash would mean its root. An empty path leaves the name relative.
rtl::String JoinPath(const rtl::String& path, const rtl::String& name) {
  if (path.empty()) return name;
  const char16_t last = path.back();
  if (last == u'\\' || last == u'/' || last == u':') return path + name;
  return path + u'\\' + name;
}

UpdateFolders MakeUpdateFolders(const rtl::String& target, const rtl::String& base,
                                const rtl::String& digits) {
  UpdateFolders f;
  f.staging = JoinPath(target, base + kStagingInfix + digits);
  f.content = f.staging + u"\\content";
  f.journal = f.staging + u"\\journal";
  f.journalNew = f.journal + u".new";
  f.finished = f.staging + u"\\finished";
  f.rollback = JoinPath(target, base + kRollbackInfix + digits);
  return f;
}

rtl::String RandomDigits() {
  std::random_device device;
  // The clock guards against a random_device that is only a fixed sequence.
  std::seed_seq seed{
      device(), device(),
      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())};
  std::mt19937_64 generator(seed);
  uint64_t value = generator();
  rtl::String digits(kDigits, u'0');
  for (size_t i = 0; i < kDigits; ++i) {
    // The lowest four bits go last and leading zeros stay: 0x1a gives fourteen zeros, then 1a.
    digits[kDigits - 1 - i] = u"0123456789abcdef"[value & 0xF];
    value >>= 4;
  }
  return digits;
}

std::optional<UpdateFolders> StagingFolders(const rtl::String& target, const rtl::String& name,
                                            const rtl::String& base) {
  if (name.size() < base.size() || !SameNoCase(rtl::StringView(name).substr(0, base.size()), base))
    return std::nullopt;
  // The paths keep the base as spelled on disk: with base App, a staging folder that begins with
  // APP gives a rollback name that begins with APP too. The infix and digits must still match in
  // lower case, as they are made.
  const rtl::String found = name.substr(0, base.size());
  const std::optional<rtl::String> digits = Digits(name, found, kStagingInfix, false);
  if (!digits) return std::nullopt;
  return MakeUpdateFolders(target, found, *digits);
}

// Looser than StagingFolders: letter case is ignored throughout, since on Windows names that
// differ only in case usually mean the same entry, and rollback and lock names count too.
bool IsUpdateFolderName(const rtl::String& name, const rtl::String& base) {
  return Digits(name, base, kStagingInfix, true) || Digits(name, base, kRollbackInfix, true) ||
         SameNoCase(name, kLockFileName);
}

}  // namespace update
