// Packages whose deepest path below the target is far beyond the 260 characters of the system's
// old limit: kelbrin-unzip and the staged update, as the updater runs it (with its staging
// folder's characters on top), both extract them into a target whose own path is not short, and
// both give the package's tree.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/win32/unique_handle.hpp"
#include "platform/win32/zip_file_system.hpp"
#include "rtl/exception.hpp"
#include "rtl/wide.hpp"
#include "support/entries.hpp"
#include "support/scratch_directory.hpp"
#include "support/win32/files.hpp"
#include "update/staged_update.hpp"

namespace {

using namespace test_support;
using Tree = std::map<std::string, std::string>;  // '/' separated name (UTF-8) to content

// An entry name of exactly `length` characters below the folder `top`, in folders of at most
// 100 characters, one of them not ASCII.
std::string DeepName(size_t length, const std::string& top) {
  rtl::String name = rtl::Utf8ToString(top);
  while (length - name.size() > 101) {
    const size_t size = std::min<size_t>(100, length - name.size() - 12);
    rtl::String folder = rtl::Utf8ToString(std::to_string(name.size()) + "-\xc3\xa7-");
    folder.resize(size, u'x');
    name += u"/" + folder;
  }
  rtl::String file = u"f";
  file.resize(length - name.size() - 5, u'-');
  return rtl::StringToUtf8(name + u"/" + file + u".dat");
}

// Every file below `dir` (a path in the extended form) with its content.
void Walk(const std::wstring& dir, const std::string& prefix, Tree& tree) {
  WIN32_FIND_DATAW found;
  win32::FindHandle find(::FindFirstFileW((dir + L"\\*").c_str(), &found));
  ASSERT_TRUE(find) << "cannot list " << rtl::StringToUtf8(rtl::FromW(dir.c_str())) << ": "
                    << ::GetLastError();
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::string utf8 = prefix + rtl::StringToUtf8(rtl::FromW(name.c_str()));
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      Walk(dir + L"\\" + name, utf8 + "/", tree);
    } else {
      tree[utf8] = ReadBytes(rtl::FromW((dir + L"\\" + name).c_str()));
    }
  } while (::FindNextFileW(find.get(), &found));
}

// `dir` is a full drive path, as the scratch directory is.
Tree TreeOf(const rtl::String& dir) {
  Tree tree;
  Walk(L"\\\\?\\" + std::wstring(rtl::W(dir)), "", tree);
  return tree;
}

// kelbrin-unzip as Windows reaches it: a Linux path through Wine's drive Z:.
rtl::String UnzipTool() {
  std::string path = KELBRIN_UNZIP;
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path)
    if (c == '/') c = '\\';
  return rtl::Utf8ToString(path);
}

// The tool's exit code, or -1 when it did not start or end within a minute.
int RunUnzip(const rtl::String& archive, const rtl::String& target) {
  rtl::String command = u"\"" + UnzipTool() + u"\" \"" + archive + u"\" \"" + target + u"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, rtl::W(command), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
    return -1;
  const win32::KernelHandle running(process.hProcess), thread(process.hThread);
  if (::WaitForSingleObject(running.get(), 60000) != WAIT_OBJECT_0) {
    ::TerminateProcess(running.get(), 1);
    return -1;
  }
  DWORD code = 0;
  ::GetExitCodeProcess(running.get(), &code);
  return static_cast<int>(code);
}

struct LongPathCase {
  const char* name;
  size_t deepest;  // characters below the target, separators included
};
void PrintTo(const LongPathCase& c, std::ostream* os) { *os << c.name; }

constexpr LongPathCase kLongPaths[] = {
    {"Deepest250", 250},
    {"Deepest400", 400},
};

class Win32LongPaths : public testing::TestWithParam<LongPathCase> {};

TEST_P(Win32LongPaths, ExtractedAndUpdatedAlike) {
  const LongPathCase& c = GetParam();
  ScratchDirectory scratch;
  // Targets some 150 characters long, as an application folder deep in a profile may be.
  const rtl::String base = scratch / (u"application " + rtl::String(88, u'a'));
  ASSERT_TRUE(::CreateDirectoryW(rtl::W(base), nullptr));
  const rtl::String unzipped = base + u"\\unzipped", updated = base + u"\\updated";
  ASSERT_TRUE(::CreateDirectoryW(rtl::W(unzipped), nullptr));
  ASSERT_TRUE(::CreateDirectoryW(rtl::W(updated), nullptr));
  const Tree package = {{DeepName(c.deepest, "data"), "deepest"},
                        {DeepName(c.deepest / 2, "data"), "half way"},
                        {DeepName(c.deepest - 1, "more"), "beside it"},
                        {"App.exe", "v2"}};
  std::vector<TestEntry> entries;
  size_t deepest = 0;
  for (const auto& [name, content] : package) {
    entries.push_back(Utf8Named(File(name, content)));
    deepest = std::max(deepest, rtl::Utf8ToString(name).size());
  }
  EXPECT_EQ(deepest, c.deepest);
  const rtl::String zip = scratch / u"App.zip";
  ASSERT_TRUE(WriteBytes(zip, BuildArchive(entries).bytes));

  EXPECT_EQ(RunUnzip(zip, unzipped), 0) << "kelbrin-unzip failed";

  win32::Win32FileSystem fs;
  update::ApplicationSwap swap;
  swap.application = updated + u"\\App.exe";
  swap.backup = updated + u"\\App_old.exe";
  ASSERT_TRUE(WriteBytes(swap.application, "v1"));
  try {
    auto archive = fs.OpenArchive(zip);
    update::ExtractStaged(*archive, fs, updated, u"App", swap).Remove();
  } catch (const rtl::Exception& e) {
    ADD_FAILURE() << rtl::StringToUtf8(e.Message());
  }

  EXPECT_EQ(TreeOf(unzipped), package);
  Tree backedUp = package;
  backedUp["App_old.exe"] = "v1";  // the updater deletes it once the update has succeeded
  EXPECT_EQ(TreeOf(updated), backedUp);
}

INSTANTIATE_TEST_SUITE_P(Cases, Win32LongPaths, testing::ValuesIn(kLongPaths),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
