/*
 * Builds ZIP archives in memory from little-endian fields, taking each override as given without
 * checking that the result is consistent. BuildArchive writes the local records first, noting
 * their offsets and keeping their data for the sizes in the central directory, which follows; the
 * end records come last. Offsets may count a gap that is not in the bytes, so that a test can
 * describe an archive larger than the one it holds.
 */
#include "zip_writer.hpp"

#include <zlib.h>

#include <stdexcept>

namespace test_support {

void Put16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v & 0xFFFF));
  Put16(out, static_cast<uint16_t>(v >> 16));
}
void Put64(std::string& out, uint64_t v) {
  Put32(out, static_cast<uint32_t>(v));
  Put32(out, static_cast<uint32_t>(v >> 32));
}
// The offset counts in the string itself, so a gap included in a recorded offset must be
// subtracted first. The length stays the same only if four bytes exist there.
void Poke32(std::string& bytes, uint64_t offset, uint32_t v) {
  std::string field;
  Put32(field, v);
  bytes.replace(static_cast<size_t>(offset), 4, field);
}

uint32_t Crc32(const std::string& bytes) {
  return static_cast<uint32_t>(
      crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

std::string Deflate(const std::string& content) {
  z_stream s{};
  if (deflateInit2(&s, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // Room for the worst case lets a single deflate call with Z_FINISH reach the end of the stream.
  std::string out(deflateBound(&s, content.size()) + 16, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  s.avail_in = static_cast<uInt>(content.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  int code = deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  // Checked after deflateEnd, so that the stream's memory is released before the throw.
  if (code != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

std::string UnicodePathField(const std::string& headerName, const std::string& utf8Name) {
  std::string field;
  Put16(field, 0x7075);
  // The 5 counts the version byte and the four CRC bytes: a 7-byte name gives a data size of 12.
  Put16(field, static_cast<uint16_t>(5 + utf8Name.size()));
  field.push_back(1);  // version
  Put32(field, Crc32(headerName));
  return field + utf8Name;
}

BuiltArchive BuildArchive(const std::vector<TestEntry>& entries, const ArchiveOptions& options) {
  BuiltArchive built;
  std::string& out = built.bytes;
  out = options.prefix;
  std::vector<std::string> data(entries.size());
  uint64_t shift = 0;  // the gap, once written past

  for (size_t i = 0; i < entries.size(); ++i) {
    const TestEntry& e = entries[i];
    // Explicit data wins over the method. The CRC and uncompressed size still default to those of
    // the content, while the compressed size follows the bytes chosen here.
    data[i] = e.data ? *e.data : e.method == 8 ? Deflate(e.content) : e.content;
    built.localOffsets.push_back(out.size() + shift);
    const std::string& name = e.localName ? *e.localName : e.name;
    uint32_t size = e.localSize.value_or(static_cast<uint32_t>(e.content.size()));
    std::string extra;
    if (e.zip64Local) {
      Put16(extra, 0x0001);
      // Two 8-byte values, uncompressed size first; the fixed header has the two sizes in the
      // opposite order.
      Put16(extra, 16);
      Put64(extra, e.zip64Size.value_or(e.localSize.value_or(e.content.size())));
      Put64(extra, e.zip64CompressedSize.value_or(data[i].size()));
    }
    extra += e.localExtra;
    Put32(out, 0x04034b50);
    Put16(out, 20);
    Put16(out, e.localFlags.value_or(e.flags));
    Put16(out, e.method);
    Put32(out, e.dosDateTime);
    Put32(out, e.localCrc.value_or(Crc32(e.content)));
    Put32(out, e.zip64Local ? 0xFFFFFFFF : static_cast<uint32_t>(data[i].size()));
    Put32(out, e.zip64Local ? 0xFFFFFFFF : size);
    Put16(out, static_cast<uint16_t>(name.size()));
    Put16(out, static_cast<uint16_t>(extra.size()));
    out += name + extra + data[i];
    // The header keeps its CRC and sizes even with a descriptor, and flag bit 3, which announces
    // one, must come from the entry's flags.
    if (e.dataDescriptor) {
      Put32(out, 0x08074b50);
      Put32(out, e.centralCrc.value_or(Crc32(e.content)));
      Put32(out, static_cast<uint32_t>(data[i].size()));
      Put32(out, static_cast<uint32_t>(e.content.size()));
    }
    if (i == 0) {
      built.gapOffset = out.size();
      // Set only now, so the first entry's offset stays unshifted. If that entry ends at 100 and
      // the gap is 1000, the second is recorded at 1100 but lies at 100 in the bytes.
      shift = options.gapAfterFirstEntry;
    }
  }

  built.centralOffset = out.size() + shift;
  for (size_t i = 0; i < entries.size(); ++i) {
    const TestEntry& e = entries[i];
    built.centralOffsets.push_back(out.size() + shift);
    std::string extra;
    if (e.zip64Central) {
      Put16(extra, 0x0001);
      // Three 8-byte values: both sizes, then the local header offset, 16 bytes into the data.
      Put16(extra, 24);
      Put64(extra, e.zip64Size.value_or(e.centralSize.value_or(e.content.size())));
      Put64(extra, e.zip64CompressedSize.value_or(data[i].size()));
      Put64(extra, built.localOffsets[i]);
    }
    extra += e.centralExtra;
    Put32(out, 0x02014b50);
    Put16(out, e.versionMadeBy);
    Put16(out, 20);
    Put16(out, e.flags);
    Put16(out, e.method);
    Put32(out, e.dosDateTime);
    Put32(out, e.centralCrc.value_or(Crc32(e.content)));
    Put32(out, e.zip64Central ? 0xFFFFFFFF : static_cast<uint32_t>(data[i].size()));
    Put32(out, e.zip64Central ? 0xFFFFFFFF
                              : e.centralSize.value_or(static_cast<uint32_t>(e.content.size())));
    Put16(out, static_cast<uint16_t>(e.name.size()));
    Put16(out, static_cast<uint16_t>(extra.size()));
    Put16(out, 0);  // comment
    Put16(out, 0);  // disk
    Put16(out, 0);  // internal attributes
    Put32(out, e.externalAttributes);
    Put32(out, e.zip64Central ? 0xFFFFFFFF : static_cast<uint32_t>(built.localOffsets[i]));
    out += e.name + extra;
  }
  // The gap is in both terms and cancels out: one entry with a 4-byte name and no extra field
  // gives 46 + 4 = 50, whatever the gap.
  uint64_t centralSize = out.size() + shift - built.centralOffset;
  // The overrides change only what the end records claim; the directory itself and the offsets
  // returned in the result stay real.
  uint64_t count = options.entryCount.value_or(entries.size());
  uint64_t offset = options.centralOffset.value_or(built.centralOffset);

  if (options.zip64End) {
    uint64_t recordOffset = out.size() + shift;
    Put32(out, 0x06064b50);
    // The record's size without its signature and this field: 4 bytes of versions, 8 of disk
    // numbers and 32 of 64-bit values.
    Put64(out, 44);
    Put16(out, 45);
    Put16(out, 45);
    Put32(out, 0);
    Put32(out, 0);
    Put64(out, count);
    Put64(out, count);
    Put64(out, centralSize);
    Put64(out, offset);
    Put32(out, 0x07064b50);
    Put32(out, 0);
    // The locator points to the Zip64 record with the gap counted, as a reader of the widened
    // archive sees it.
    Put64(out, recordOffset);
    Put32(out, 1);
  }
  built.endOffset = out.size();  // in `bytes`, without the gap
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  // Without the Zip64 records a claimed count keeps its low 16 bits: 65537 is written as 1.
  uint16_t count16 = options.zip64End ? 0xFFFF : static_cast<uint16_t>(count);
  Put16(out, count16);
  Put16(out, count16);
  Put32(out, options.zip64End ? 0xFFFFFFFF : static_cast<uint32_t>(centralSize));
  Put32(out, options.zip64End ? 0xFFFFFFFF : static_cast<uint32_t>(offset));
  Put16(out, static_cast<uint16_t>(options.comment.size()));
  out += options.comment + options.trailer;
  return built;
}

}  // namespace test_support
