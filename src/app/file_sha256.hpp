// The SHA-256 of a file, computed by the system's cryptography (CNG).
#pragma once
#include <functional>
#include <optional>

#include "app/package_digest.hpp"
#include "zip/file_system.hpp"

namespace app {

// The digest of the opened file, read through the same handle that is unpacked afterwards;
// nothing when it cannot be read or hashed. `afterBlock`, when given, is called after each
// block of 1 MiB (so that a window can keep answering).
std::optional<Sha256Digest> FileSha256(zip::IArchive& file,
                                       const std::function<void()>& afterBlock = {});

}  // namespace app
