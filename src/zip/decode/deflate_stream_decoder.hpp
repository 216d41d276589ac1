// The bit-stream decoder of Deflate64 (ZIP compression method 9: Deflate with a 64 KiB window,
// longer matches and two more distance codes) and of plain Deflate (method 8, which differs only
// in three symbols and the smaller window). Streams like zlib's inflate, over any split of input
// and output, and keeps its own window, so callers may reuse their output buffer. The method
// adapter over it is deflate_method_decoder.hpp.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

namespace zip {

// Streaming raw Deflate or Deflate64 decoder (no header), used like zlib's inflate. The format
// is always named: the two read the same bits differently.
class DeflateStreamDecoder {
 public:
  enum class Status { Ok, StreamEnd, DataError };
  enum class Format { Deflate64, Deflate };
  explicit DeflateStreamDecoder(Format format);
  ~DeflateStreamDecoder();
  // Movable; a moved-from decoder may only be destroyed or assigned to.
  DeflateStreamDecoder(DeflateStreamDecoder&&) noexcept;
  DeflateStreamDecoder& operator=(DeflateStreamDecoder&&) noexcept;

  // Consumes input from [in, in+inLen) and writes output into [out, out+outLen); inUsed/outUsed
  // report how much. Ok: call again (with more input or more output room); Ok with nothing
  // used means more input is needed (or, when outLen was 0, output room). StreamEnd: the final
  // block has ended and all its output has been delivered; input bytes after the end are not
  // counted in inUsed, unless an earlier call had already taken them. DataError: damaged data,
  // after all bytes decoded before it have been delivered; every later call says so again.
  Status Decode(const uint8_t* in, size_t inLen, size_t& inUsed, uint8_t* out, size_t outLen,
                size_t& outUsed);

  // After DataError, what was wrong, in zlib's words (as zlib's msg); null before. For tests
  // and diagnostics: the engine reports every damage as zlib's "data error".
  const char* Reason() const;

  // True when the stream that starts at [in, in+inLen) reaches the end of its final block
  // within it, with every block header, code and symbol one that Decode takes (as zlib's
  // inflate does). Neither distances nor sizes are checked: nothing is decoded. Leaves the
  // decoder good for nothing but more calls of Accepts.
  bool Accepts(const uint8_t* in, size_t inLen);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zip
