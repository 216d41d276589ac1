// The update services module under Wine: the cache purge, the unpacking next to the package for
// every form of its path, the message the user reads when the package is missing, and the lock
// of the package's folder.
#include <windows.h>
#include <wininet.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/uDmAtualizaVersao.hpp"
#include "rtl/wide.hpp"
#include "support/entries.hpp"
#include "support/scratch_directory.hpp"

namespace {

// ---- URL cache ----------------------------------------------------------------------------

std::vector<std::wstring> CacheUrls() {
  std::vector<std::wstring> urls;
  DWORD size = 0;
  FindFirstUrlCacheEntryW(nullptr, nullptr, &size);
  if (size == 0) return urls;  // empty: error 259 and no size
  std::vector<BYTE> block(size);
  auto* entry = reinterpret_cast<INTERNET_CACHE_ENTRY_INFOW*>(block.data());
  HANDLE find = FindFirstUrlCacheEntryW(nullptr, entry, &size);
  while (find) {
    if (entry->lpszSourceUrlName) urls.push_back(entry->lpszSourceUrlName);
    size = 0;
    FindNextUrlCacheEntryW(find, nullptr, &size);
    if (size == 0) break;
    block.assign(size, 0);
    entry = reinterpret_cast<INTERNET_CACHE_ENTRY_INFOW*>(block.data());
    if (!FindNextUrlCacheEntryW(find, entry, &size)) break;
  }
  if (find) FindCloseUrlCache(find);
  return urls;
}

bool AddCacheEntry(const std::wstring& url) {
  wchar_t file[MAX_PATH] = {};
  if (!CreateUrlCacheEntryW(url.c_str(), 0, L"txt", file, 0)) return false;
  std::ofstream(std::filesystem::path(file)) << "cached";
  FILETIME never{};
  return CommitUrlCacheEntryW(url.c_str(), file, never, never, NORMAL_CACHE_ENTRY, nullptr, 0,
                              nullptr, nullptr);
}

TEST(DeletaIECache, EmptiesTheCacheAndLeavesAnEmptyOneAlone) {
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(AddCacheEntry(L"http://127.0.0.1:9/kelbrin-purge-" + std::to_wstring(i) + L".txt"))
        << "error " << GetLastError();
  ASSERT_GE(CacheUrls().size(), 3u);
  TDmAtualizaVersao services;
  services.DeletaIECache();
  EXPECT_EQ(CacheUrls().size(), 0u);
  services.DeletaIECache();  // nothing to find: the probe fails with no size, nothing breaks
  EXPECT_EQ(CacheUrls().size(), 0u);
}

// ---- Unpacking next to the package --------------------------------------------------------

// The package's folder, as the program's wide text.
class Folder {
 public:
  std::wstring Path() const { return scratch_.Path().wstring(); }
  std::string Read(const wchar_t* name) const {
    std::ifstream in(scratch_.Path() / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  test_support::ScratchDirectory scratch_;
};

void WritePackage(const std::wstring& path) {
  using namespace test_support;
  const std::string bytes =
      BuildArchive({File("App.exe", "new program"), File("readme.txt", "read me", kDeflated)})
          .bytes;
  std::ofstream(std::filesystem::path(path), std::ios::binary) << bytes;
}

// The package's own folder is the target in each form of its path: with a folder (whose
// directory part ends in a backslash) and drive-relative (whose directory part is "C:", the
// drive's current directory).
TEST(DescompactarFile, UnpacksNextToThePackageForEachFormOfItsPath) {
  Folder folder;
  ASSERT_EQ(folder.Path().substr(1, 2), L":\\");
  const std::wstring package = folder.Path() + L"\\App.zip";

  WritePackage(package);
  TDmAtualizaVersao services;
  EXPECT_TRUE(services.DescompactarFile(rtl::FromW(package.c_str())));
  EXPECT_EQ(folder.Read(L"App.exe"), "new program");
  EXPECT_EQ(folder.Read(L"readme.txt"), "read me");

  DeleteFileW((folder.Path() + L"\\App.exe").c_str());
  DeleteFileW((folder.Path() + L"\\readme.txt").c_str());
  wchar_t before[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, before);
  ASSERT_TRUE(SetCurrentDirectoryW(folder.Path().c_str()));
  const std::wstring drive_relative = folder.Path().substr(0, 2) + L"App.zip";
  const bool unpacked = services.DescompactarFile(rtl::FromW(drive_relative.c_str()));
  SetCurrentDirectoryW(before);
  EXPECT_TRUE(unpacked);
  EXPECT_EQ(folder.Read(L"App.exe"), "new program");
  EXPECT_EQ(folder.Read(L"readme.txt"), "read me");
}

// ---- The message the user reads -----------------------------------------------------------

// Watches for the message box of this process, reads every text in it, and presses OK.
class MessageBoxWatch {
 public:
  MessageBoxWatch() : thread_([this] { Run(); }) {}
  ~MessageBoxWatch() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::wstring Texts() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return texts_;
  }

 private:
  static BOOL CALLBACK Collect(HWND child, LPARAM texts) {
    wchar_t text[1024] = {};
    GetWindowTextW(child, text, 1024);
    *reinterpret_cast<std::wstring*>(texts) += std::wstring(text) + L"\n";
    return TRUE;
  }
  static BOOL CALLBACK Find(HWND window, LPARAM found) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    wchar_t cls[32] = {};
    GetClassNameW(window, cls, 32);
    if (pid != GetCurrentProcessId() || !IsWindowVisible(window)) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  void Run() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      HWND dialog = nullptr;
      EnumWindows(&Find, reinterpret_cast<LPARAM>(&dialog));
      if (dialog) {
        Sleep(200);  // filled in
        EnumChildWindows(dialog, &Collect, reinterpret_cast<LPARAM>(&texts_));
        wchar_t title[256] = {};
        GetWindowTextW(dialog, title, 256);
        texts_ += std::wstring(title) + L"\n";
        HWND ok = GetDlgItem(dialog, IDOK);
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(ok));
        Sleep(500);
        if (IsWindow(dialog)) PostMessageW(dialog, WM_CLOSE, 0, 0);
        return;
      }
      if (stop_) return;
      Sleep(20);
    }
  }

  std::atomic<bool> stop_{false};
  std::wstring texts_;
  std::thread thread_;
};

TEST(DescompactarFile, MissingPackageTellsTheUserAndIsFalse) {
  Folder folder;
  const std::wstring package = folder.Path() + L"\\App.zip";  // never written
  TDmAtualizaVersao services;
  MessageBoxWatch watch;
  EXPECT_FALSE(services.DescompactarFile(rtl::FromW(package.c_str())));
  const std::wstring texts = watch.Texts();
  EXPECT_NE(texts.find(L"Erro ao descompactar o arquivo:"), std::wstring::npos)
      << rtl::StringToUtf8(rtl::FromW(texts.c_str()));
  EXPECT_NE(texts.find(package), std::wstring::npos) << "the message names the missing package";
  EXPECT_EQ(folder.Read(L"App.exe"), "");
}

// ---- the folder's lock ----------------------------------------------------------------------

// A second updater in the folder, however its package's path spells the folder, waits with its
// messages running and gets nothing; once the first has let go, the lock is there to take.
TEST(TravaPasta, ASecondUpdaterInTheFolderWaitsAndGetsNothingUntilTheFirstLetsGo) {
  Folder folder;
  const std::wstring package = folder.Path() + L"\\App.zip";
  std::wstring upper = package;
  CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
  TDmAtualizaVersao services;
  auto first = services.TravaPasta(rtl::FromW(package.c_str()), std::chrono::milliseconds(0), {});
  ASSERT_TRUE(first);
  for (const std::wstring& other : {package, upper}) {
    int idles = 0;
    EXPECT_FALSE(services.TravaPasta(rtl::FromW(other.c_str()), std::chrono::milliseconds(300),
                                     [&idles] { ++idles; }))
        << rtl::StringToUtf8(rtl::FromW(other.c_str()));
    EXPECT_GT(idles, 0) << "no messages ran while it waited";
  }
  first.reset();
  EXPECT_TRUE(services.TravaPasta(rtl::FromW(package.c_str()), std::chrono::milliseconds(0), {}));
}

// A folder where no lock can be made is no lock, and no error: the update ends as a failed
// download does.
TEST(TravaPasta, AFolderThatCannotHoldTheLockGivesNothing) {
  Folder folder;
  const std::wstring package = folder.Path() + L"\\missing\\App.zip";
  TDmAtualizaVersao services;
  std::unique_ptr<update::ILock> lock;
  EXPECT_NO_THROW(
      lock = services.TravaPasta(rtl::FromW(package.c_str()), std::chrono::milliseconds(0), {}));
  EXPECT_FALSE(lock);
}

}  // namespace
