// A deflate entry beyond the buffer's budget extracted on the Win32 file system: streamed, each
// block written while the next is decoded, with the file left closed and whole.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "support/scratch_directory.hpp"
#include "support/win32/files.hpp"
#include "zip/pipeline/entry_content.hpp"
#include "zip/zip_file.hpp"

namespace {

using test_support::ScratchDirectory;

// The seed is fixed, so each run gets the same bytes. Values 0 to 15 carry four bits a byte, so
// deflate gets the data down to about half and the compressed stream stays large as well.
std::string Pattern(size_t size) {
  std::string s(size, '\0');
  std::mt19937 rng(3);
  for (char& c : s) c = static_cast<char>(rng() % 16);  // compressible, not trivially
  return s;
}

// A stored ZIP with one deflate entry, written here with zlib.
std::string DeflateArchive(const std::string& name, const std::string& content) {
  z_stream z{};
  // Negative window bits make zlib write raw deflate data, without its own header and checksum, as
  // a ZIP entry of method 8 holds it.
  deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound is the worst case, so one call with Z_FINISH has room for the whole stream;
  // total_out then cuts the string to what was used.
  std::string data(deflateBound(&z, static_cast<uLong>(content.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  z.avail_in = static_cast<uInt>(content.size());
  z.next_out = reinterpret_cast<Bytef*>(data.data());
  z.avail_out = static_cast<uInt>(data.size());
  deflate(&z, Z_FINISH);
  data.resize(z.total_out);
  deflateEnd(&z);
  const uint32_t crc = static_cast<uint32_t>(
      crc32_z(0, reinterpret_cast<const Bytef*>(content.data()), content.size()));
  // Low byte first, as ZIP stores numbers: put(s, 0x0403, 2) appends 03, then 04.
  auto put = [](std::string& s, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) s += static_cast<char>(v >> (8 * i));
  };
  std::string zip;
  // Both headers share the fields from the version needed to the extra length. The central one
  // adds a version before them and five fields after, the last being the local header's offset: 0,
  // as the only entry starts the archive.
  auto header = [&](bool central) {
    put(zip, central ? 0x02014b50 : 0x04034b50, 4);
    if (central) put(zip, 20, 2);
    put(zip, 20, 2), put(zip, 0, 2), put(zip, 8, 2), put(zip, 0, 4);
    put(zip, crc, 4), put(zip, static_cast<uint32_t>(data.size()), 4),
        put(zip, static_cast<uint32_t>(content.size()), 4);
    put(zip, static_cast<uint32_t>(name.size()), 2), put(zip, 0, 2);
    if (central) put(zip, 0, 2), put(zip, 0, 2), put(zip, 0, 2), put(zip, 0x20, 4), put(zip, 0, 4);
    zip += name;
  };
  header(false);
  zip += data;
  // Taken before the central header is appended, so it is the directory's offset; the growth after
  // that is its size.
  const uint32_t directory = static_cast<uint32_t>(zip.size());
  header(true);
  const uint32_t directorySize = static_cast<uint32_t>(zip.size()) - directory;
  put(zip, 0x06054b50, 4), put(zip, 0, 4), put(zip, 1, 2), put(zip, 1, 2);
  put(zip, directorySize, 4), put(zip, directory, 4), put(zip, 0, 2);
  return zip;
}

TEST(Win32LargeEntry, ExtractsAnEntryBeyondTheBufferBudget) {
  ScratchDirectory dir;
  const std::string content = Pattern(zip::kWholeBudget + (3 << 20));
  ASSERT_TRUE(test_support::WriteBytes(dir / u"p.zip", DeflateArchive("big.bin", content)));
  zip::TZipFile::ExtractZipFile(dir / u"p.zip", dir / u"out");
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of content.
  EXPECT_TRUE(test_support::ReadBytes(dir / u"out\\big.bin") == content);
}

}  // namespace
