// System DLLs come from the system directory only, both with the search flag and by the full
// path that systems without it use; a DLL that lies only beside the program is never loaded.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/system_library.hpp"

namespace {

// Windows paths ignore case, and the loader and the system directory call may spell the same path
// differently, so both sides are lowered before they are compared.
std::wstring Lower(std::wstring s) {
  for (wchar_t& c : s) c = static_cast<wchar_t>(::towlower(c));
  return s;
}

std::wstring ModulePath(HMODULE module) {
  wchar_t path[MAX_PATH] = {};
  // The length leaves out the terminator and is 0 on failure, which gives an empty path that
  // matches no expected one.
  DWORD length = ::GetModuleFileNameW(module, path, MAX_PATH);
  return Lower(std::wstring(path, length));
}

std::wstring SystemPath(const wchar_t* name) {
  wchar_t dir[MAX_PATH] = {};
  UINT length = ::GetSystemDirectoryW(dir, MAX_PATH);
  return Lower(std::wstring(dir, length) + L"\\" + name);
}

struct DllCase {
  const wchar_t* dll;
  const char* function;
  win32::SystemSearch search;
};

void PrintTo(const DllCase& c, std::ostream* os) {
  // Narrowed character by character, which is enough for the plain ASCII names in the table.
  std::wstring dll(c.dll);
  *os << std::string(dll.begin(), dll.end())
      << (c.search == win32::SystemSearch::Ask ? " (search flag)" : " (full path)");
}

// Each DLL is listed twice, once per search mode, so that a failure names the mode that broke.
constexpr DllCase kDllCases[] = {
    {L"urlmon.dll", "URLDownloadToFileW", win32::SystemSearch::Ask},
    {L"urlmon.dll", "URLDownloadToFileW", win32::SystemSearch::FullPath},
    {L"wininet.dll", "DeleteUrlCacheEntryW", win32::SystemSearch::Ask},
    {L"wininet.dll", "DeleteUrlCacheEntryW", win32::SystemSearch::FullPath},
    {L"bcrypt.dll", "BCryptOpenAlgorithmProvider", win32::SystemSearch::Ask},
    {L"bcrypt.dll", "BCryptOpenAlgorithmProvider", win32::SystemSearch::FullPath},
    {L"comctl32.dll", "InitCommonControlsEx", win32::SystemSearch::Ask},
    {L"comctl32.dll", "InitCommonControlsEx", win32::SystemSearch::FullPath},
    // Already in the process: loaded again all the same, from the same place.
    {L"kernel32.dll", "SetDefaultDllDirectories", win32::SystemSearch::Ask},
    {L"kernel32.dll", "SetDefaultDllDirectories", win32::SystemSearch::FullPath},
    {L"user32.dll", "AdjustWindowRectEx", win32::SystemSearch::Ask},
    {L"user32.dll", "AdjustWindowRectEx", win32::SystemSearch::FullPath},
};

class SystemDll : public ::testing::TestWithParam<DllCase> {};

TEST_P(SystemDll, LoadsFromTheSystemDirectoryWithItsFunctions) {
  const DllCase& c = GetParam();
  win32::SystemLibrary library(c.dll, c.search);
  // Has to stop the test here: for a null module GetModuleFileNameW gives the path of the program
  // itself, and the comparison below would mislead.
  ASSERT_NE(library.Module(), nullptr) << "error " << ::GetLastError();
  EXPECT_EQ(ModulePath(library.Module()), SystemPath(c.dll));
  // FARPROC will do for every function, since the address is only compared with null and not
  // called.
  EXPECT_NE(library.Proc<FARPROC>(c.function), nullptr);
  EXPECT_EQ(library.Proc<FARPROC>("NoSuchFunctionAnywhere"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, SystemDll, ::testing::ValuesIn(kDllCases));

// kelbrin-planted.dll is built next to this program and nowhere else.
TEST(SystemLibrary, DllBesideTheProgramIsNeverLoaded) {
  // The control: an ordinary load does find the DLL, so the nulls below come from the restricted
  // search and not from a file that was not built. It is freed before the loop because a module
  // still in the process could be found by its bare name.
  HMODULE plain = ::LoadLibraryW(L"kelbrin-planted.dll");
  ASSERT_NE(plain, nullptr) << "the planted DLL must be loadable the ordinary way";
  ::FreeLibrary(plain);
  for (win32::SystemSearch search : {win32::SystemSearch::Ask, win32::SystemSearch::FullPath}) {
    win32::SystemLibrary library(L"kelbrin-planted.dll", search);
    EXPECT_EQ(library.Module(), nullptr);
    // The DLL does export this name, so null here shows that no module stands behind the library
    // object.
    EXPECT_EQ(library.Proc<FARPROC>("KelbrinPlanted"), nullptr);
  }
}

// A failed load shows as a null module and null functions, not as an exception, in both modes.
TEST(SystemLibrary, MissingDllGivesNullFunctions) {
  for (win32::SystemSearch search : {win32::SystemSearch::Ask, win32::SystemSearch::FullPath}) {
    win32::SystemLibrary library(L"kelbrin-no-such.dll", search);
    EXPECT_EQ(library.Module(), nullptr);
    EXPECT_EQ(library.Proc<FARPROC>("Anything"), nullptr);
  }
}

}  // namespace
