// The compression methods: which can be read (0 stored, 8 deflate, 9 Deflate64), the decoder
// for each, and the names that the message for any other method shows.
#pragma once
#include <cstdint>
#include <memory>

#include "rtl/text.hpp"
#include "zip/decode/decoder.hpp"

namespace zip {

constexpr unsigned kStored = 0, kDeflated = 8, kDeflated64 = 9;

// The method's name, looked up by the number modulo 128 ("Unknown" when not listed).
rtl::String MethodName(unsigned method);

// Throws "Support for decompression method not registered: <name>" unless `method` can be read.
void RequireReadableMethod(unsigned method);

// A fresh decoder for a readable method.
std::unique_ptr<Decoder> CreateDecoder(unsigned method);

}  // namespace zip
