#include "app/file_sha256.hpp"

#include <windows.h>
#include <bcrypt.h>

#include <vector>

#include "platform/win32/system_library.hpp"
#include "platform/win32/unique_handle.hpp"
#include "rtl/wide.hpp"

namespace app {

namespace {

// bcrypt is taken from the system directory only, like every DLL the updater loads by hand.
struct Cng {
  win32::SystemLibrary bcrypt{L"bcrypt.dll"};
  decltype(&::BCryptOpenAlgorithmProvider) Open =
      bcrypt.Proc<decltype(&::BCryptOpenAlgorithmProvider)>("BCryptOpenAlgorithmProvider");
  decltype(&::BCryptCloseAlgorithmProvider) Close =
      bcrypt.Proc<decltype(&::BCryptCloseAlgorithmProvider)>("BCryptCloseAlgorithmProvider");
  decltype(&::BCryptCreateHash) CreateHash =
      bcrypt.Proc<decltype(&::BCryptCreateHash)>("BCryptCreateHash");
  decltype(&::BCryptHashData) HashData = bcrypt.Proc<decltype(&::BCryptHashData)>("BCryptHashData");
  decltype(&::BCryptFinishHash) FinishHash =
      bcrypt.Proc<decltype(&::BCryptFinishHash)>("BCryptFinishHash");
  decltype(&::BCryptDestroyHash) DestroyHash =
      bcrypt.Proc<decltype(&::BCryptDestroyHash)>("BCryptDestroyHash");
  bool Complete() const {
    return Open && Close && CreateHash && HashData && FinishHash && DestroyHash;
  }
};

const Cng& Api() {
  static const Cng cng;
  return cng;
}

void CloseAlgorithm(BCRYPT_ALG_HANDLE algorithm) { Api().Close(algorithm, 0); }
void DestroyHash(BCRYPT_HASH_HANDLE hash) { Api().DestroyHash(hash); }
using AlgorithmHandle = win32::UniqueHandle<BCRYPT_ALG_HANDLE, CloseAlgorithm>;
using HashHandle = win32::UniqueHandle<BCRYPT_HASH_HANDLE, DestroyHash>;

// The file is hashed a block at a time, and the window's messages run between blocks: 1 MiB
// takes a few milliseconds, and the calls' cost is spread over enough bytes.
constexpr size_t kBlockSize = size_t{1} << 20;

}  // namespace

std::optional<Sha256Digest> FileSha256(zip::IArchive& file,
                                       const std::function<void()>& afterBlock) {
  const Cng& cng = Api();
  if (!cng.Complete()) return std::nullopt;

  BCRYPT_ALG_HANDLE opened = nullptr;
  if (cng.Open(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return std::nullopt;
  const AlgorithmHandle algorithm(opened);

  BCRYPT_HASH_HANDLE created = nullptr;
  if (cng.CreateHash(algorithm.get(), &created, nullptr, 0, nullptr, 0, 0) != 0)
    return std::nullopt;
  const HashHandle hash(created);

  std::vector<UCHAR> buffer(kBlockSize);
  const uint64_t size = file.Size();
  for (uint64_t at = 0; at < size;) {
    const size_t read = file.ReadAt(at, buffer.data(), buffer.size());
    if (read == 0) return std::nullopt;  // shorter than when it was opened
    if (cng.HashData(hash.get(), buffer.data(), static_cast<ULONG>(read), 0) != 0)
      return std::nullopt;
    at += read;
    if (afterBlock) afterBlock();
  }
  Sha256Digest digest{};
  if (cng.FinishHash(hash.get(), digest.data(), static_cast<ULONG>(digest.size()), 0) != 0)
    return std::nullopt;
  return digest;
}

}  // namespace app
