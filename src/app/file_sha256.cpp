#include "app/file_sha256.hpp"

#include <windows.h>
#include <bcrypt.h>

#include <memory>
#include <vector>

#include "rtl/wide.hpp"
#include "ui/system_library.hpp"

namespace app {

namespace {

// bcrypt is taken from the system directory only, like every DLL the updater loads by hand.
struct Cng {
  ui::SystemLibrary bcrypt{L"bcrypt.dll"};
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
  bool Complete() const { return Open && Close && CreateHash && HashData && FinishHash && DestroyHash; }
};

}  // namespace

std::optional<Sha256Digest> FileSha256(zip::IArchive& file, const std::function<void()>& afterBlock) {
  static const Cng cng;
  if (!cng.Complete()) return std::nullopt;

  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (cng.Open(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return std::nullopt;
  const auto closeAlgorithm = [&](void*) { cng.Close(algorithm, 0); };
  std::unique_ptr<void, decltype(closeAlgorithm)> algorithmOwner(algorithm, closeAlgorithm);

  BCRYPT_HASH_HANDLE hash = nullptr;
  if (cng.CreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) != 0) return std::nullopt;
  const auto destroyHash = [&](void*) { cng.DestroyHash(hash); };
  std::unique_ptr<void, decltype(destroyHash)> hashOwner(hash, destroyHash);

  std::vector<UCHAR> buffer(1 << 20);
  const uint64_t size = file.Size();
  for (uint64_t at = 0; at < size;) {
    const size_t read = file.ReadAt(at, buffer.data(), buffer.size());
    if (read == 0) return std::nullopt;  // shorter than when it was opened
    if (cng.HashData(hash, buffer.data(), static_cast<ULONG>(read), 0) != 0) return std::nullopt;
    at += read;
    if (afterBlock) afterBlock();
  }
  Sha256Digest digest{};
  if (cng.FinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0) != 0)
    return std::nullopt;
  return digest;
}

}  // namespace app
