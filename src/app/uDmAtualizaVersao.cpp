#include "app/uDmAtualizaVersao.hpp"

#include <windows.h>
#include <urlmon.h>
#include <wininet.h>

#include <memory>

#include "app/file_sha256.hpp"
#include "app/http_status_callback.hpp"
#include "app/messages.hpp"
#include "app/package_digest.hpp"
#include "platform/system_file_system.hpp"
#include "platform/win32/com_ptr.hpp"
#include "platform/win32/system_library.hpp"
#include "rtl/exception.hpp"
#include "rtl/paths.hpp"
#include "rtl/wide.hpp"
#include "ui/show_message.hpp"
#include "update/idle.hpp"
#include "update/recovery.hpp"
#include "update/target_lock.hpp"

TDmAtualizaVersao* DmAtualizaVersao = nullptr;

namespace {

// urlmon and wininet are not among the DLLs the system always takes from its own directory,
// so they are loaded from there by hand rather than through the import table.
struct Services {
  win32::SystemLibrary urlmon{L"urlmon.dll"};
  win32::SystemLibrary wininet{L"wininet.dll"};
  decltype(&::URLDownloadToFileW) URLDownloadToFileW =
      urlmon.Proc<decltype(&::URLDownloadToFileW)>("URLDownloadToFileW");
  decltype(&::FindFirstUrlCacheEntryW) FindFirstUrlCacheEntryW =
      wininet.Proc<decltype(&::FindFirstUrlCacheEntryW)>("FindFirstUrlCacheEntryW");
  decltype(&::FindNextUrlCacheEntryW) FindNextUrlCacheEntryW =
      wininet.Proc<decltype(&::FindNextUrlCacheEntryW)>("FindNextUrlCacheEntryW");
  decltype(&::DeleteUrlCacheEntryW) DeleteUrlCacheEntryW =
      wininet.Proc<decltype(&::DeleteUrlCacheEntryW)>("DeleteUrlCacheEntryW");
  decltype(&::FindCloseUrlCache) FindCloseUrlCache =
      wininet.Proc<decltype(&::FindCloseUrlCache)>("FindCloseUrlCache");
};

platform::SystemFileSystem& FileSystem() {
  static platform::SystemFileSystem fileSystem;
  return fileSystem;
}

// The package's name without its extension: the staging folders are named after it.
rtl::String PackageBase(const rtl::String& Arquivo) {
  const rtl::String name = rtl::ExtractFileName(Arquivo);
  return name.substr(0, name.size() - rtl::ExtractFileExt(name).size());
}

const Services& System() {
  static const Services services;
  return services;
}

// The cache enumeration, closed on every way out: also when it never opened (a null handle),
// as the purge has always done; the call then fails harmlessly.
class CacheSearch {
 public:
  explicit CacheSearch(HANDLE find) : find_(find) {}
  CacheSearch(const CacheSearch&) = delete;
  CacheSearch& operator=(const CacheSearch&) = delete;
  ~CacheSearch() { System().FindCloseUrlCache(find_); }

  HANDLE get() const { return find_; }
  explicit operator bool() const { return find_ != nullptr; }

 private:
  HANDLE find_;
};

bool StartsWithNoCase(const rtl::String& text, const char16_t* prefix) {
  for (size_t i = 0; prefix[i]; ++i) {
    if (i >= text.size()) return false;
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool IsHttpUrl(const rtl::String& url) {
  return StartsWithNoCase(url, u"http:") || StartsWithNoCase(url, u"https:");
}

// The 2xx class: the server delivered what was asked. 300, the first redirection code, comes
// only when the service did not follow the redirection.
bool IsHttpSuccess(DWORD status) {
  return status >= HTTP_STATUS_OK && status < HTTP_STATUS_AMBIGUOUS;
}

// The cache purge's heap block: exactly `size` bytes, none for 0.
using EntryBlock = std::unique_ptr<BYTE[]>;

EntryBlock AllocateEntry(DWORD size) {
  if (size == 0) return nullptr;
  EntryBlock block = std::make_unique<BYTE[]>(size);
  if (size >= sizeof(DWORD))
    reinterpret_cast<INTERNET_CACHE_ENTRY_INFOW*>(block.get())->dwStructSize = size;
  return block;
}

INTERNET_CACHE_ENTRY_INFOW* Entry(const EntryBlock& block) {
  return reinterpret_cast<INTERNET_CACHE_ENTRY_INFOW*>(block.get());
}

// The part of a step done, from 0 to 1.
double Fraction(uint64_t done, uint64_t total) {
  if (total == 0) return 1.0;
  return done >= total ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
}

// The unpacking decodes the package once, into the staging folder; the swap after it is short.
// Content counts by its bytes; a package of empty files by its entries.
double UnpackFraction(const zip::ExtractionProgress& p) {
  return p.contentTotal ? Fraction(p.contentDone, p.contentTotal)
                        : Fraction(p.entriesDone, p.entriesTotal);
}

}  // namespace

bool TDmAtualizaVersao::DownloadFile(const rtl::String& URL, const rtl::String& Path) {
  try {
    const auto download = System().URLDownloadToFileW;
    if (!download) return false;
    // Only the data notices carry the bytes; the others (connecting, redirected, ...) repeat
    // the last value, so that the window still answers while they come.
    double fraction = -1.0;
    auto callback = HttpStatusCallback::Create(
        [this, &fraction](ULONG statusCode, ULONG progress, ULONG progressMax) {
          if (!OnProgress) return;
          if (statusCode == BINDSTATUS_BEGINDOWNLOADDATA ||
              statusCode == BINDSTATUS_DOWNLOADINGDATA || statusCode == BINDSTATUS_ENDDOWNLOADDATA)
            fraction = progressMax > 0 ? Fraction(progress, progressMax) : -1.0;
          OnProgress(fraction);
        });
    const HRESULT result = download(nullptr, rtl::W(URL), rtl::W(Path), 0,
                                    static_cast<IBindStatusCallback*>(callback.get()));
    // The service may still hold the object after the call; it must call back no more.
    callback->StopProgress();
    const DWORD status = callback->ResponseCode();
    // Under Wine, an object that the service lets go only after the call must stay alive: when
    // it is freed then, the next run's download hangs. So while the service holds it, the
    // caller's reference is left to the process, which ends soon after.
    if (callback->References() > 1) callback.Detach();
    if (result != S_OK) return false;
    if (IsHttpUrl(URL) && !IsHttpSuccess(status)) return false;
    Pacote.reset();
    try {
      Pacote = FileSystem().OpenArchive(Path);
    } catch (const rtl::Exception&) {
      // The unpacking opens it again and reports why it cannot.
    }
    // A package other than the one the vendor published is never unpacked.
    if (const auto expected = app::ExpectedSha256(URL)) {
      const auto pump = [this, &fraction] {
        if (OnProgress) OnProgress(fraction);
      };
      if (!Pacote || app::FileSha256(*Pacote, pump) != expected) {
        Pacote.reset();
        ::DeleteFileW(rtl::W(Path));
        return false;
      }
    }
    if (OnProgress) OnProgress(1.0);
    return true;
  } catch (...) {
    Pacote.reset();
    return false;
  }
}

bool TDmAtualizaVersao::DescompactarFile(const rtl::String& Arquivo,
                                         const update::ApplicationSwap& aplicativo) {
  bool result = true;
  rtl::String failure;
  try {
    zip::ProgressReporting unpacking;
    if (OnProgress) {
      unpacking.OnProgress = [this](const zip::ExtractionProgress& p) {
        OnProgress(UnpackFraction(p));
      };
    }
    if (!Pacote) Pacote = FileSystem().OpenArchive(Arquivo);
    Concluida.emplace(update::ExtractStaged(*Pacote, FileSystem(), rtl::ExtractFilePath(Arquivo),
                                            PackageBase(Arquivo), aplicativo, unpacking));
  } catch (const rtl::Exception& e) {
    failure = e.Message();
    result = false;
  } catch (const std::exception& e) {
    failure = rtl::Utf8ToString(e.what());
    result = false;
  }
  if (!result) ui::ShowMessagePos(app::messages::kUnpackingFailed + failure, -1, -1);
  return result;
}

void TDmAtualizaVersao::FechaPacote() { Pacote.reset(); }

void TDmAtualizaVersao::RemoveRestosAtualizacao(const std::function<void()>& ocioso) {
  if (!Concluida) return;
  Concluida->Remove(ocioso);
  Concluida.reset();
}

std::unique_ptr<update::ILock> TDmAtualizaVersao::TravaPasta(const rtl::String& Arquivo,
                                                             std::chrono::milliseconds espera,
                                                             const std::function<void()>& ocioso) {
  try {
    return update::LockTarget(FileSystem(), rtl::ExtractFilePath(Arquivo), espera, ocioso);
  } catch (...) {
    return nullptr;
  }
}

void TDmAtualizaVersao::ConcluiAtualizacaoInterrompida(const rtl::String& Arquivo,
                                                       const update::ApplicationSwap& aplicativo) {
  try {
    update::RecoverInterruptedUpdates(FileSystem(), rtl::ExtractFilePath(Arquivo),
                                      PackageBase(Arquivo), aplicativo);
  } catch (const std::exception&) {
    // The unpacking runs the recovery again before it writes anything, and fails with the
    // same text.
  }
}

void TDmAtualizaVersao::DeletaIECache(const std::function<void()>& ocioso) {
  const Services& api = System();
  if (!api.FindFirstUrlCacheEntryW || !api.FindNextUrlCacheEntryW || !api.DeleteUrlCacheEntryW ||
      !api.FindCloseUrlCache)
    return;

  update::Idle mensagens(ocioso);
  // Probe the first entry's size (0 when the cache is empty), then fetch it.
  DWORD dwEntrySize = 0;
  api.FindFirstUrlCacheEntryW(nullptr, nullptr, &dwEntrySize);
  EntryBlock lpEntryInfo = AllocateEntry(dwEntrySize);
  const CacheSearch hCacheDir(
      api.FindFirstUrlCacheEntryW(nullptr, Entry(lpEntryInfo), &dwEntrySize));
  if (hCacheDir) {
    do {
      // Delete what was fetched; an entry that cannot be deleted is passed over.
      if (lpEntryInfo && Entry(lpEntryInfo)->lpszSourceUrlName)
        api.DeleteUrlCacheEntryW(Entry(lpEntryInfo)->lpszSourceUrlName);
      mensagens();
      lpEntryInfo.reset();
      dwEntrySize = 0;
      api.FindNextUrlCacheEntryW(hCacheDir.get(), nullptr, &dwEntrySize);
      lpEntryInfo = AllocateEntry(dwEntrySize);
      // Any failed fetch ends the purge: nothing left, or the cache changed since the probe.
    } while (api.FindNextUrlCacheEntryW(hCacheDir.get(), Entry(lpEntryInfo), &dwEntrySize));
  }
  // The last block goes first, then the enumeration.
  lpEntryInfo.reset();
}
