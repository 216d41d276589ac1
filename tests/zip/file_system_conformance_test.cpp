// What every file system under the engine does alike, one table run on the recording file
// system of the tests, on the POSIX one (native trees) and on the Win32 one (under wine64 in
// the win64 tree): folders, files, replacing, times, attributes, links, the archive, the
// extraction and the check through them, and the failures with their texts up to the system's
// own words. Where the systems are meant to differ (names in another case, device names, what
// the recording one does not model, what Wine does not make), the row says so and what each
// does.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/system_file_system.hpp"
#include "rtl/exception.hpp"
#include "support/entries.hpp"
#include "support/recording_file_system.hpp"
#include "support/scratch_directory.hpp"
#include "zip/pipeline/tuning.hpp"
#include "zip/zip_file.hpp"

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>

#include "platform/win32/unique_handle.hpp"
#include "platform/win32/win32_error.hpp"
#include "rtl/wide.hpp"
#else
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#endif

namespace {

namespace fs = std::filesystem;

// A file system under test, with the means to lay out what a row starts from and to look at
// what it left, each by the path below its root ("\" separators).
class Subject {
 public:
  virtual ~Subject() = default;
  virtual zip::IFileSystem& FileSystem() = 0;
  // The root as the engine would name it, and as failure texts show it.
  virtual rtl::String Root() const = 0;
  virtual void PutDirectory(const rtl::String& below) = 0;
  virtual void PutFile(const rtl::String& below, const std::string& bytes) = 0;
  virtual void PutLink(const rtl::String& below, const rtl::String& target) = 0;
  // Writes `bytes` at `offset` of the file, made when missing; what lies between its end and
  // `offset` is left a hole where the system makes one.
  virtual void PutFileAt(const rtl::String& below, uint64_t offset, const std::string& bytes) = 0;
  // "missing", "directory", "file <content>" or "link <target>" (the name itself, not followed).
  virtual std::string Look(const rtl::String& below) = 0;
  // The names in the folder, sorted, each after a space.
  virtual std::string Names(const rtl::String& below) = 0;
  // The last-write time as local time, "YYYY-MM-DD hh:mm:ss".
  virtual std::string Time(const rtl::String& below) = 0;
  virtual bool ReadOnly(const rtl::String& below) = 0;
  // What the system's words at the end of a failure say, for the reasons rows name: "missing"
  // (no such file or folder) and "exists"; empty for any other.
  virtual std::string ReasonOf(const std::string& words) const = 0;

  rtl::String At(const rtl::String& below) const {
    return below.empty() ? Root() : Root() + u"\\" + below;
  }
};

std::string Stamp(int year, int month, int day, int hour, int minute, int second) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute,
                second);
  return text;
}

class RecordingSubject : public Subject {
 public:
  RecordingSubject() { fs_.nodes[Root()].kind = Kind::Directory; }
  zip::IFileSystem& FileSystem() override { return fs_; }
  rtl::String Root() const override { return u"root"; }
  void PutDirectory(const rtl::String& below) override {
    fs_.nodes[At(below)].kind = Kind::Directory;
  }
  void PutFile(const rtl::String& below, const std::string& bytes) override {
    Node& node = fs_.nodes[At(below)];
    node.kind = Kind::File;
    node.content = bytes;
    node.size = bytes.size();
    fs_.AddArchive(At(below), bytes);
  }
  void PutLink(const rtl::String& below, const rtl::String& target) override {
    Node& node = fs_.nodes[At(below)];
    node.kind = Kind::Link;
    node.linkTarget = target;
  }
  void PutFileAt(const rtl::String& below, uint64_t offset, const std::string& bytes) override {
    const Node* node = fs_.Find(At(below));
    std::string content = node ? node->content : "";
    if (content.size() < offset + bytes.size()) content.resize(offset + bytes.size());
    content.replace(offset, bytes.size(), bytes);
    PutFile(below, content);
  }
  std::string Look(const rtl::String& below) override {
    const Node* node = fs_.Find(At(below));
    if (!node) return "missing";
    switch (node->kind) {
      case Kind::Directory:
        return "directory";
      case Kind::File:
        return "file " + node->content;
      case Kind::Link:
        return "link " + rtl::StringToUtf8(node->linkTarget);
    }
    return "?";
  }
  std::string Names(const rtl::String& below) override {
    const rtl::String folder = At(below) + u"\\";
    std::string names;
    for (const auto& [path, node] : fs_.nodes)
      if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
          path.find(u'\\', folder.size()) == rtl::String::npos)
        names += " " + rtl::StringToUtf8(path.substr(folder.size()));
    return names;
  }
  std::string Time(const rtl::String& below) override {
    const Node* node = fs_.Find(At(below));
    if (!node || !node->time) return "none";
    const zip::LocalDateTime& t = *node->time;
    return Stamp(t.year, t.month, t.day, t.hour, t.minute, t.second);
  }
  bool ReadOnly(const rtl::String& below) override {
    const Node* node = fs_.Find(At(below));
    return node && node->attributes && (*node->attributes & 0x01) && node->kind == Kind::File;
  }
  std::string ReasonOf(const std::string& words) const override {
    return words == "Not found" ? "missing" : words == "File exists" ? "exists" : "";
  }

 private:
  using Kind = test_support::RecordingFileSystem::Kind;
  using Node = test_support::RecordingFileSystem::Node;
  test_support::RecordingFileSystem fs_;
};

// The system's own file system in a scratch directory, looked at through std::filesystem and
// the system's calls.
class SystemSubject : public Subject {
 public:
  zip::IFileSystem& FileSystem() override { return fs_; }
  rtl::String Root() const override { return scratch_.Path().u16string(); }
  void PutDirectory(const rtl::String& below) override { fs::create_directories(Native(below)); }
  void PutFile(const rtl::String& below, const std::string& bytes) override {
    std::ofstream(Native(below), std::ios::binary) << bytes;
  }
  void PutLink(const rtl::String& below, const rtl::String& target) override {
    fs::create_symlink(Native(target, false), Native(below));
  }
#ifdef _WIN32
  void PutFileAt(const rtl::String& below, uint64_t offset, const std::string& bytes) override {
    win32::FileHandle file(::CreateFileW(rtl::W(At(below)), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file);
    DWORD done = 0;
    // Sparse where the volume can be, so that Windows does not write the hole out.
    ::DeviceIoControl(file.get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &done, nullptr);
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    ASSERT_TRUE(::SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN));
    ASSERT_TRUE(
        ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr));
    ASSERT_EQ(done, bytes.size());
  }
#else
  void PutFileAt(const rtl::String& below, uint64_t offset, const std::string& bytes) override {
    if (!fs::exists(Native(below))) PutFile(below, "");
    std::ofstream out(Native(below), std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(offset));
    out << bytes;
    ASSERT_TRUE(out.good());
  }
#endif
  std::string Look(const rtl::String& below) override {
    const fs::path path = Native(below);
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (status.type() == fs::file_type::not_found) return "missing";
    if (status.type() == fs::file_type::symlink)
      return "link " + fs::read_symlink(path).generic_u8string();
    if (status.type() == fs::file_type::directory) return "directory";
    std::ifstream in(path, std::ios::binary);
    return "file " + std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string Names(const rtl::String& below) override {
    std::vector<std::string> sorted;
    for (const fs::directory_entry& entry : fs::directory_iterator(Native(below)))
      sorted.push_back(entry.path().filename().u8string());
    std::sort(sorted.begin(), sorted.end());
    std::string names;
    for (const std::string& name : sorted) names += " " + name;
    return names;
  }
#ifdef _WIN32
  std::string Time(const rtl::String& below) override {
    win32::FileHandle file(::CreateFileW(rtl::W(At(below)), FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    FILETIME written;
    SYSTEMTIME utc, local;
    if (!file || !::GetFileTime(file.get(), nullptr, nullptr, &written) ||
        !::FileTimeToSystemTime(&written, &utc) ||
        !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
      return "none";
    return Stamp(local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond);
  }
  bool ReadOnly(const rtl::String& below) override {
    const DWORD attributes = ::GetFileAttributesW(rtl::W(At(below)));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
  }
  std::string ReasonOf(const std::string& words) const override {
    for (DWORD missing : {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND})
      if (words == rtl::StringToUtf8(win32::SystemErrorText(missing))) return "missing";
    if (words == rtl::StringToUtf8(win32::SystemErrorText(ERROR_ALREADY_EXISTS))) return "exists";
    return "";
  }
#else
  std::string Time(const rtl::String& below) override {
    struct stat st;
    std::tm local{};
    if (::stat(Native(below).c_str(), &st) != 0 || !::localtime_r(&st.st_mtime, &local))
      return "none";
    return Stamp(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                 local.tm_sec);
  }
  bool ReadOnly(const rtl::String& below) override {
    struct stat st;
    return ::stat(Native(below).c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
  }
  std::string ReasonOf(const std::string& words) const override {
    return words == std::strerror(ENOENT)   ? "missing"
           : words == std::strerror(EEXIST) ? "exists"
                                            : "";
  }
#endif

 private:
  // The system's form of a path below the root (or of a link's target, relative as given).
  fs::path Native(const rtl::String& below, bool underRoot = true) const {
    rtl::String path = underRoot ? At(below) : below;
#ifndef _WIN32
    for (char16_t& c : path)
      if (c == u'\\') c = u'/';
#endif
    return fs::path(path);
  }

  test_support::ScratchDirectory scratch_;
  platform::SystemFileSystem fs_;
};

// Where a row runs; each system where it runs is named in the row.
enum On : unsigned { kRecording = 1, kPosix = 2, kWin32 = 4, kEverywhere = 7 };
#ifdef _WIN32
constexpr On kSystem = kWin32;
#else
constexpr On kSystem = kPosix;
#endif

// A failure's text with the root written "R" and every separator "/". The system's own words
// after the quoted path are left out, but for the reasons the subject names ("<missing>"), and
// must be there and end without a line break ("<no words>" otherwise). "ok" when `call` throws
// nothing.
std::string FailureOf(const Subject& subject, const std::function<void()>& call) {
  std::string text;
  try {
    call();
    return "ok";
  } catch (const rtl::Exception& e) {
    text = rtl::StringToUtf8(e.Message());
  }
  std::string words;
  bool quoted = !text.empty() && text.back() == '"';
  const size_t end = text.find("\". ");
  if (end != std::string::npos) {
    words = text.substr(end + 3);
    text.resize(end + 1);
    quoted = true;
  }
  const std::string root = rtl::StringToUtf8(subject.Root());
  for (size_t at; (at = text.find(root)) != std::string::npos;) text.replace(at, root.size(), "R");
  for (char& c : text)
    if (c == '\\') c = '/';
  if (!quoted) return text;
  if (words.empty() || words.back() == '\n' || words.back() == '\r') return text + ". <no words>";
  const std::string reason = subject.ReasonOf(words);
  return reason.empty() ? text : text + ". <" + reason + ">";
}

// Makes the root the current directory while a row names paths relative to it.
class InRoot {
 public:
  explicit InRoot(const Subject& subject) : previous_(fs::current_path()) {
    fs::current_path(fs::path(subject.Root()));
  }
  ~InRoot() {
    std::error_code ignored;
    fs::current_path(previous_, ignored);
  }
  InRoot(const InRoot&) = delete;
  InRoot& operator=(const InRoot&) = delete;

 private:
  fs::path previous_;
};

void WriteFile(zip::IFileSystem& fs, const rtl::String& path, const std::string& bytes) {
  std::unique_ptr<zip::IOutputFile> file = fs.CreateOutputFile(path);
  file->Write(bytes.data(), bytes.size());
  file->Close();
}

// Writes `entries` as the archive `name` below the root.
rtl::String PutArchive(Subject& s, const rtl::String& name,
                       const std::vector<test_support::TestEntry>& entries) {
  s.PutFile(name, test_support::BuildArchive(entries).bytes);
  return s.At(name);
}

// Content of `size` bytes whose deflate stream is about as large: random bytes, repeated
// beyond the decoder's window.
std::string Incompressible(size_t size) {
  std::string s(1 << 20, '\0');
  std::mt19937 rng(3);
  for (char& c : s) c = static_cast<char>(rng());
  while (s.size() < size) s += s.substr(0, 5 << 20);
  s.resize(size);
  return s;
}

// Content of `size` bytes that deflate makes much smaller, though not trivially.
std::string Compressible(size_t size) {
  std::string s(size, '\0');
  std::mt19937 rng(3);
  for (char& c : s) c = static_cast<char>(rng() % 16);
  return s;
}

constexpr zip::LocalDateTime kWinter{2021, 1, 14, 9, 26, 52};
constexpr zip::LocalDateTime kSummer{2040, 7, 29, 23, 59, 58};

struct Row {
  const char* name;
  unsigned on;
  // Lays out the start, acts, and says what it sees: each row's own lines joined by "; ".
  std::string (*run)(Subject&);
  const char* expected;
  // Where the systems are meant to differ: what the recording file system, Win32 and POSIX
  // see instead (empty: the same as `expected`).
  const char* recording = "";
  const char* win32 = "";
  const char* posix = "";
};
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

const Row kRows[] = {
    // ---- folders ----
    {"ForceDirectoriesMakesEveryLevel", kEverywhere,
     [](Subject& s) {
       s.FileSystem().ForceDirectories(s.At(u"a\\b\\c"));
       zip::IFileSystem& fs = s.FileSystem();
       return s.Look(u"a") + "; " + s.Look(u"a\\b\\c") + "; " +
              std::to_string(fs.DirectoryExists(s.At(u"a\\b")));
     },
     "directory; directory; 1"},
    {"ForceDirectoriesOnAnExistingFolder", kEverywhere,
     [](Subject& s) {
       s.PutDirectory(u"a");
       s.PutFile(u"a\\kept", "k");
       const std::string failure =
           FailureOf(s, [&] { s.FileSystem().ForceDirectories(s.At(u"a")); });
       return failure + "; " + s.Look(u"a\\kept");
     },
     "ok; file k"},
    {"ForceDirectoriesThroughAFile", kEverywhere,
     [](Subject& s) {
       s.PutFile(u"f", "file");
       const std::string failure =
           FailureOf(s, [&] { s.FileSystem().ForceDirectories(s.At(u"f\\g")); });
       return failure + "; " + s.Look(u"f");
     },
     "Cannot create directory \"R/f\". <exists>; file file"},
    {"DirectoryExistsOnlyForFolders", kEverywhere,
     [](Subject& s) {
       s.PutDirectory(u"d");
       s.PutFile(u"f", "x");
       zip::IFileSystem& fs = s.FileSystem();
       return std::to_string(fs.DirectoryExists(s.At(u"d"))) +
              std::to_string(fs.DirectoryExists(s.At(u"f"))) +
              std::to_string(fs.DirectoryExists(s.At(u"none")));
     },
     "100"},
    // ---- files ----
    {"CreateOutputFileWritesTheContent", kEverywhere,
     [](Subject& s) {
       std::unique_ptr<zip::IOutputFile> file = s.FileSystem().CreateOutputFile(s.At(u"f"));
       file->Write("ab", 2);
       file->Write("", 0);
       file->Write("c", 1);
       file->Close();
       return s.Look(u"f");
     },
     "file abc"},
    {"CreateOutputFileReplacesALongerFile", kEverywhere,
     [](Subject& s) {
       s.PutFile(u"f", "a much longer old content");
       WriteFile(s.FileSystem(), s.At(u"f"), "new");
       return s.Look(u"f");
     },
     "file new"},
    {"CreateOutputFileWhereAFolderIs", kEverywhere,
     [](Subject& s) {
       s.PutDirectory(u"d");
       const std::string failure =
           FailureOf(s, [&] { WriteFile(s.FileSystem(), s.At(u"d"), "x"); });
       return failure + "; " + s.Look(u"d");
     },
     "Cannot create file \"R/d\"; directory"},
    {"CreateOutputFileInAMissingFolder", kEverywhere,
     [](Subject& s) {
       return FailureOf(s, [&] { WriteFile(s.FileSystem(), s.At(u"none\\f"), "x"); });
     },
     "Cannot create file \"R/none/f\". <missing>",
     // The recording file system keeps no parents: the engine makes them first.
     "ok"},
    {"CreateOutputFileUnderANonAsciiName", kEverywhere,
     [](Subject& s) {
       s.FileSystem().ForceDirectories(s.At(u"caf\u00e9"));
       WriteFile(s.FileSystem(), s.At(u"caf\u00e9\\\u0444\u0430\u0439\u043b"), "x");
       return s.Look(u"caf\u00e9\\\u0444\u0430\u0439\u043b");
     },
     "file x"},
    // Windows compares names without case; POSIX and the recording file system do not.
    {"CreateOutputFileUnderAnotherCase", kEverywhere,
     [](Subject& s) {
       s.PutFile(u"name", "old");
       WriteFile(s.FileSystem(), s.At(u"NAME"), "new");
       return s.Look(u"name") + "; " + s.Look(u"NAME");
     },
     "file old; file new", "", "file new; file new"},
    // ---- times and attributes ----
    {"SetFileTimesOnAFileAndAFolder", kEverywhere,
     [](Subject& s) {
       s.PutFile(u"f", "x");
       s.PutDirectory(u"d");
       s.FileSystem().SetFileTimes(s.At(u"f"), kWinter);
       s.FileSystem().SetFileTimes(s.At(u"d"), kSummer);
       return s.Time(u"f") + "; " + s.Time(u"d");
     },
     "2021-01-14 09:26:52; 2040-07-29 23:59:58"},
    {"SetFileTimesThroughTheOpenFile", kPosix | kWin32,
     [](Subject& s) {
       std::unique_ptr<zip::IOutputFile> file = s.FileSystem().CreateOutputFile(s.At(u"f"));
       file->Write("x", 1);
       const bool set = file->SetTimes(kWinter);
       file->Close();
       return std::to_string(set) + "; " + s.Time(u"f");
     },
     "1; 2021-01-14 09:26:52"},
    {"SetFileTimesOnNothingIsQuiet", kEverywhere,
     [](Subject& s) {
       return FailureOf(s, [&] { s.FileSystem().SetFileTimes(s.At(u"none"), kWinter); });
     },
     "ok"},
    {"SetAttributesReadOnlyOnAFileOnly", kEverywhere,
     [](Subject& s) {
       s.PutFile(u"ro", "r");
       s.PutFile(u"rw", "w");
       s.PutDirectory(u"d");
       s.FileSystem().SetAttributes(s.At(u"ro"), 0x01 | 0x20);
       s.FileSystem().SetAttributes(s.At(u"rw"), 0x20);
       s.FileSystem().SetAttributes(s.At(u"d"), 0x10 | 0x01);
       // A read-only folder stays writable, as on Windows.
       WriteFile(s.FileSystem(), s.At(u"d\\inside"), "i");
       const std::string seen = std::to_string(s.ReadOnly(u"ro")) +
                                std::to_string(s.ReadOnly(u"rw")) + "; " + s.Look(u"d\\inside");
       s.FileSystem().SetAttributes(s.At(u"ro"), 0x20);
       return seen + "; " + std::to_string(s.ReadOnly(u"ro"));
     },
     // POSIX only ever clears the write bits: the engine sets attributes on files it has just
     // made, whose bits are the defaults.
     "10; file i; 0", "", "", "10; file i; 1"},
    {"SetAttributesOnNothingIsQuiet", kEverywhere,
     [](Subject& s) {
       return FailureOf(s, [&] { s.FileSystem().SetAttributes(s.At(u"none"), 0x01); });
     },
     "ok"},
    // ---- links (Wine's CreateSymbolicLinkW makes nothing: tests/win32 covers what it does) ----
    {"CreateLinkToAFileAndAFolder", kRecording | kPosix,
     [](Subject& s) {
       s.PutDirectory(u"sub");
       s.PutFile(u"sub\\x", "x");
       s.FileSystem().CreateLink(s.At(u"l"), u"sub\\x", false);
       s.FileSystem().CreateLink(s.At(u"d"), u"sub", true);
       return s.Look(u"l") + "; " + s.Look(u"d") + "; " +
              std::to_string(s.FileSystem().DirectoryExists(s.At(u"d")));
     },
     "link sub/x; link sub; 1", "link sub\\x; link sub; 1"},
    {"CreateLinkReplacesAFileOrALink", kRecording | kPosix,
     [](Subject& s) {
       s.PutFile(u"f", "old");
       s.PutLink(u"l", u"f");
       s.FileSystem().CreateLink(s.At(u"f"), u"x", false);
       s.FileSystem().CreateLink(s.At(u"l"), u"y", false);
       return s.Look(u"f") + "; " + s.Look(u"l");
     },
     "link x; link y"},
    {"CreateOutputFileReplacesALinkNotItsTarget", kRecording | kPosix,
     [](Subject& s) {
       s.PutFile(u"t", "target");
       s.PutLink(u"l", u"t");
       WriteFile(s.FileSystem(), s.At(u"l"), "new");
       return s.Look(u"l") + "; " + s.Look(u"t");
     },
     "file new; file target"},
    {"WritesGoThroughALinkedFolder", kRecording | kPosix,
     [](Subject& s) {
       s.PutDirectory(u"real");
       s.PutLink(u"l", u"real");
       WriteFile(s.FileSystem(), s.At(u"l\\f"), "x");
       return s.Look(u"real\\f");
     },
     "file x"},
    // ---- the archive ----
    {"OpenArchiveReadsAtAnyOffset", kEverywhere,
     [](Subject& s) {
       s.PutFile(u"p.zip", "0123456789");
       std::unique_ptr<zip::IArchive> archive = s.FileSystem().OpenArchive(s.At(u"p.zip"));
       char got[8] = {};
       const size_t middle = archive->ReadAt(3, got, 4);
       const size_t end = archive->ReadAt(8, got + 4, 4);
       const size_t past = archive->ReadAt(10, got, 4);
       return std::to_string(archive->Size()) + "; " + std::string(got, 6) + "; " +
              std::to_string(middle) + std::to_string(end) + std::to_string(past);
     },
     "10; 345689; 420"},
    {"OpenArchiveThatIsMissing", kEverywhere,
     [](Subject& s) {
       zip::IFileSystem& fs = s.FileSystem();
       return FailureOf(s, [&] { fs.OpenArchive(s.At(u"none.zip")); }) + "; " +
              FailureOf(s, [&] { fs.OpenArchive(s.At(u"none\\none.zip")); });
     },
     "Cannot open file \"R/none.zip\". <missing>; Cannot open file \"R/none/none.zip\". <missing>"},
    // Beyond 4 GiB on every build, 32-bit ones included (past a hole, so that nothing large is
    // written), and a few MiB in one read.
    {"OpenArchiveReadsBeyondFourGiBAndMuchAtOnce", kPosix | kWin32,
     [](Subject& s) {
       const std::string head = Compressible((3 << 20) + 7);
       const uint64_t marker = (uint64_t{1} << 32) + 3;
       s.PutFile(u"p.zip", head);
       s.PutFileAt(u"p.zip", marker, "PK!");
       std::unique_ptr<zip::IArchive> archive = s.FileSystem().OpenArchive(s.At(u"p.zip"));
       std::string all(head.size(), '\0');
       const size_t whole = archive->ReadAt(0, all.data(), all.size());
       char got[8] = {};
       const size_t last = archive->ReadAt(marker - 2, got, sizeof got);
       std::string tail(got, last);
       for (char& c : tail)
         if (c == '\0') c = '.';
       return std::to_string(archive->Size()) + "; " + std::to_string(whole) + " " +
              std::to_string(all == head) + "; " + tail + "; " +
              std::to_string(archive->ReadAt(marker + 3, got, 4)) +
              std::to_string(archive->ReadAt(marker + 1000, got, 4));
     },
     "4294967302; 3145735 1; ..PK!; 00"},
    // A relative name, or one with "..", fails with the full path it stands for. Windows
    // resolves ".."; POSIX shows it as given, where it may run through a link.
    {"OpenArchiveByARelativeName", kPosix | kWin32,
     [](Subject& s) {
       InRoot inRoot(s);
       zip::IFileSystem& fs = s.FileSystem();
       return FailureOf(s, [&] { fs.OpenArchive(u"p.zip"); }) + "; " +
              FailureOf(s, [&] { fs.OpenArchive(u"no-such-dir\\none.zip"); }) + "; " +
              FailureOf(s, [&] {
                zip::TZipFile::ExtractZipFile(s.At(u"sub\\..\\missing.zip"), s.Root(), fs);
              });
     },
     "Cannot open file \"R/p.zip\". <missing>; Cannot open file \"R/no-such-dir/none.zip\". "
     "<missing>; Cannot open file \"R/missing.zip\". <missing>",
     "", "",
     "Cannot open file \"R/p.zip\". <missing>; Cannot open file \"R/no-such-dir/none.zip\". "
     "<missing>; Cannot open file \"R/sub/../missing.zip\". <missing>"},
    // ---- the extraction and the check through the file system ----
    // Each block of an entry beyond the buffer's budget is written while the next is decoded:
    // whether its deflate stream is as large as the content or much smaller, and with an entry
    // after it.
    {"ExtractionStreamsEntriesBeyondTheBufferBudget", kEverywhere,
     [](Subject& s) {
       using test_support::File;
       using test_support::kDeflated;
       const std::string random = Incompressible(zip::kWholeBudget + (1 << 20));
       const std::string patterned = Compressible(zip::kWholeBudget + (3 << 20));
       const std::string small = random.substr(0, 100000);
       PutArchive(s, u"p.zip",
                  {File("big.bin", random, kDeflated), File("patterned.bin", patterned, kDeflated),
                   File("small.bin", small, kDeflated)});
       const std::string failure = FailureOf(
           s, [&] { zip::TZipFile::ExtractZipFile(s.At(u"p.zip"), s.At(u"out"), s.FileSystem()); });
       return failure + "; " + std::to_string(s.Look(u"out\\big.bin") == "file " + random) +
              std::to_string(s.Look(u"out\\patterned.bin") == "file " + patterned) +
              std::to_string(s.Look(u"out\\small.bin") == "file " + small);
     },
     "ok; 111"},
    // Files and folders by attribute take the entry's local time as their last-write time, past
    // 2038 too (where a 32-bit count of seconds ends: a leap day, and the last moment an MS-DOS
    // date can hold); an entry without a valid time is left as the system stamped it.
    {"ExtractionStampsTheEntrysLocalTime", kEverywhere,
     [](Subject& s) {
       using namespace test_support;
       auto at = [](TestEntry entry, uint32_t time) {
         entry.dosDateTime = time;
         return entry;
       };
       auto folder = [](const char* name) {
         return WithAttributes(File(name, ""), kDirectoryAttribute);
       };
       const uint32_t leap = DosTime(2040, 2, 29, 12, 30, 10);
       const uint32_t latest = DosTime(2107, 12, 31, 23, 59, 58);
       PutArchive(s, u"p.zip",
                  {File("t", "x"), folder("d"), at(File("u", "x"), 0),
                   at(File("leap.txt", "x"), leap), at(folder("leap"), leap),
                   at(File("late.txt", "x"), latest), at(folder("late"), latest)});
       std::string seen = FailureOf(
           s, [&] { zip::TZipFile::ExtractZipFile(s.At(u"p.zip"), s.At(u"out"), s.FileSystem()); });
       for (const char16_t* name : {u"t", u"d", u"leap.txt", u"leap", u"late.txt", u"late"})
         seen += "; " + s.Time(rtl::String(u"out\\") + name);
       const std::string untimed = s.Time(u"out\\u");
       return seen + "; " + (untimed == "none" ? untimed : std::to_string(untimed > "2021-03-14"));
     },
     "ok; 2021-03-14 09:26:52; 2021-03-14 09:26:52; 2040-02-29 12:30:10; 2040-02-29 12:30:10; "
     "2107-12-31 23:59:58; 2107-12-31 23:59:58; 1",
     // The recording file system stamps nothing of its own.
     "ok; 2021-03-14 09:26:52; 2021-03-14 09:26:52; 2040-02-29 12:30:10; 2040-02-29 12:30:10; "
     "2107-12-31 23:59:58; 2107-12-31 23:59:58; none"},
    // A file stands where a folder of an entry's path must go, there before or made by an entry
    // before it: the failure names that folder, and the file stays.
    {"ExtractionMeetsAFileWhereAFolderMustGo", kEverywhere,
     [](Subject& s) {
       using test_support::File;
       s.PutFile(u"bin", "a file");
       PutArchive(s, u"p.zip", {File("bin/x.dll", "dll")});
       PutArchive(s, u"q.zip", {File("a/b", "file"), File("a/b/c", "x")});
       zip::IFileSystem& fs = s.FileSystem();
       std::string seen =
           FailureOf(s, [&] { zip::TZipFile::ExtractZipFile(s.At(u"p.zip"), s.Root(), fs); });
       seen += "; " + s.Look(u"bin") + "; ";
       seen +=
           FailureOf(s, [&] { zip::TZipFile::ExtractZipFile(s.At(u"q.zip"), s.At(u"out"), fs); });
       return seen + "; " + s.Look(u"out\\a\\b");
     },
     "Cannot create directory \"R/bin\". <exists>; file a file; "
     "Cannot create directory \"R/out/a/b\". <exists>; file file"},
    // With no target no character is refused by name, but a NUL would cut the name short at the
    // system call and write another file than the entry names; the text names the whole name.
    {"ExtractionIntoTheCurrentDirectoryNeverCutsANameShortAtANul", kPosix | kWin32,
     [](Subject& s) {
       PutArchive(s, u"p.zip", {test_support::File(std::string("app.exe\0.txt", 12), "new")});
       InRoot inRoot(s);
       std::string failure =
           FailureOf(s, [&] { zip::TZipFile::ExtractZipFile(u"p.zip", u"", s.FileSystem()); });
       for (size_t at; (at = failure.find('\0')) != std::string::npos;)
         failure.replace(at, 1, "<NUL>");
       return failure + "; " + s.Look(u"app.exe");
     },
     "Cannot create file \"R/app.exe<NUL>.txt\"; missing"},
    // The check reads every entry as the extraction would, and writes nothing: not the target,
    // not a folder, file or link of the entries, whether the archive is sound or damaged.
    {"CheckWritesNothing", kEverywhere,
     [](Subject& s) {
       using namespace test_support;
       PutArchive(s, u"p.zip",
                  {File("a/b", "x"), WithAttributes(File("d", ""), kDirectoryAttribute),
                   Link("l", "a/b"), File("e/", ""), File("sub/a.txt", "one")});
       PutArchive(s, u"q.zip", {File("a.txt", "one"), Damaged(File("b.txt", "two"))});
       zip::IFileSystem& fs = s.FileSystem();
       std::string seen =
           FailureOf(s, [&] { zip::TZipFile::CheckZipFile(s.At(u"p.zip"), s.At(u"out"), fs); }) +
           "; " + FailureOf(s, [&] { zip::TZipFile::CheckZipFile(s.At(u"p.zip"), s.Root(), fs); }) +
           "; " + FailureOf(s, [&] { zip::TZipFile::CheckZipFile(s.At(u"q.zip"), s.Root(), fs); });
       return seen + ";" + s.Names(u"");
     },
     "ok; ok; Error reading zip file; p.zip q.zip"},
    // ---- names ----
    {"DecodeOemNameAsCodePage437", kEverywhere,
     [](Subject& s) { return rtl::StringToUtf8(s.FileSystem().DecodeOemName("caf\x82 \x80\x9b")); },
     "caf\u00e9 \u00c7\u00a2"},
    // Windows takes "con" for a device and "a." for "a"; POSIX holds both names.
    {"CheckEntryPathOfNamesWindowsRewrites", kEverywhere,
     [](Subject& s) {
       zip::IFileSystem& fs = s.FileSystem();
       return FailureOf(s, [&] { fs.CheckEntryPath(s.At(u"con")); }) + "; " +
              FailureOf(s, [&] { fs.CheckEntryPath(s.At(u"d\\a.")); }) + "; " +
              FailureOf(s, [&] { fs.CheckEntryPath(s.At(u"d\\plain.txt")); });
     },
     "ok; ok; ok", "", "Cannot create file \"R/con\"; Cannot create file \"R/d/a.\"; ok"},
};

std::string Expected(const Row& row, On on) {
  if (on == kRecording && *row.recording) return row.recording;
  if (on == kWin32 && *row.win32) return row.win32;
  if (on == kPosix && *row.posix) return row.posix;
  return row.expected;
}

std::vector<Row> RowsOn(On on) {
  std::vector<Row> rows;
  for (const Row& row : kRows)
    if (row.on & on) rows.push_back(row);
  return rows;
}

class RecordingFileSystemConformance : public testing::TestWithParam<Row> {};
TEST_P(RecordingFileSystemConformance, BehavesAsTheTableSays) {
  RecordingSubject subject;
  EXPECT_EQ(GetParam().run(subject), Expected(GetParam(), kRecording));
}
INSTANTIATE_TEST_SUITE_P(Rows, RecordingFileSystemConformance,
                         testing::ValuesIn(RowsOn(kRecording)),
                         [](const auto& info) { return std::string(info.param.name); });

class SystemFileSystemConformance : public testing::TestWithParam<Row> {};
TEST_P(SystemFileSystemConformance, BehavesAsTheTableSays) {
  SystemSubject subject;
  EXPECT_EQ(GetParam().run(subject), Expected(GetParam(), kSystem));
}
INSTANTIATE_TEST_SUITE_P(Rows, SystemFileSystemConformance, testing::ValuesIn(RowsOn(kSystem)),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
