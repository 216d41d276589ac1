// Writes the benchmark's deterministic package trees: what a vendor ships as an update.
//   app/   a ~150 MB executable plus a few thousand small files (libraries, data, images)
//   tiny/  30,000 tiny files in nested folders (configuration, scripts, translations)
//   many/  30,000 small files, about 1 kB each, in 300 folders (a large application's data)
//   huge/  one file over 1 GB
// Usage: make_corpus OUTDIR SCALE [CORPUS...]   (SCALE multiplies every size and count; 1 = full
// size; without CORPUS names, all of them). The same SCALE always gives the same bytes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// xoshiro256** seeded by splitmix64: fast and the same everywhere.
class Random {
 public:
  // Stretches one seed into the four state words with splitmix64. Its mixing is one-to-one, so
  // four different counter values give four different words and the state cannot be all zero,
  // which xoshiro would never leave.
  explicit Random(uint64_t seed) {
    for (uint64_t& s : s_) {
      seed += 0x9E3779B97F4A7C15ull;
      uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      s = z ^ (z >> 31);
    }
  }
  // The order of the steps is part of the algorithm: the result comes from the old s_[1], t saves
  // that word before it changes, and the later XORs use words already updated. Reordering them
  // changes every corpus.
  uint64_t Next() {
    uint64_t result = Rotl(s_[1] * 5, 7) * 9;
    uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = Rotl(s_[3], 45);
    return result;
  }
  uint64_t Below(uint64_t n) { return Next() % n; }
  // Small indices far more often than large ones, as with opcodes and words.
  size_t Skewed(size_t n) { return static_cast<size_t>(Below(n) * Below(n) / n); }
  // Log-uniform between lo and hi.
  uint64_t LogUniform(double lo, double hi) {
    // The top 53 bits divided by 2^53 give a u from 0 up to but not including 1, exact in a
    // double. With lo 100, hi 200,000 and u 0.5 the result is the geometric mean, 4472.
    double u = static_cast<double>(Next() >> 11) / 9007199254740992.0;
    return static_cast<uint64_t>(std::exp(std::log(lo) + u * (std::log(hi) - std::log(lo))));
  }

 private:
  // k must lie between 1 and 63, because shifting a 64-bit value by 64 is undefined; the callers
  // pass 7 and 45.
  static uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  uint64_t s_[4];
};

// Position sets frequency: Skewed favours low indices, so the first words turn up far more often
// than the last. Adding, removing or moving a word changes all text generated after it.
const char* const kWords[] = {
    "atualizacao",  "sistema",      "arquivo",    "versao",
    "cliente",      "pedido",       "produto",    "valor",
    "config",       "window",       "button",     "label",
    "string",       "integer",      "boolean",    "function",
    "procedure",    "begin",        "end",        "class",
    "property",     "read",         "write",      "default",
    "message",      "error",        "warning",    "info",
    "debug",        "user",         "password",   "server",
    "database",     "table",        "select",     "insert",
    "update",       "delete",       "from",       "where",
    "order",        "group",        "index",      "the",
    "of",           "and",          "to",         "in",
    "is",           "for",          "on",         "with",
    "as",           "by",           "at",         "this",
    "TForm",        "TPanel",       "TButton",    "OnClick",
    "Caption",      "Width",        "Height",     "Left",
    "Top",          "kernel32.dll", "user32.dll", "GetProcAddress",
    "LoadLibraryW", "CreateFileW",  "0x00",
};
constexpr size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);

// Fills buffers with data of different compressibility from a single random sequence. The public
// fillers replace the buffer and leave exactly `size` bytes; the private ones append, and may run
// past the requested length. The same seed followed by the same calls gives the same bytes, so an
// additional draw anywhere shifts everything after it.
class Generator {
 public:
  explicit Generator(uint64_t seed) : rng_(seed) {
    // Machine-code-like tokens: a few common opcode bytes, then operands.
    static const uint8_t kOpcodes[] = {0x48, 0x89, 0x8B, 0xE8, 0xFF, 0x0F, 0x83, 0x85, 0x74,
                                       0x75, 0xC3, 0x55, 0x5D, 0x31, 0x33, 0x8D, 0x4C, 0x24};
    // Each token has 1 to 7 bytes: an opcode, then operands of which about a third are zero. The
    // table is drawn once and reused, so Code repeats the same sequences and gives a compressor
    // matches to find.
    for (auto& token : tokens_) {
      size_t n = 1 + rng_.Below(7);
      token.push_back(kOpcodes[rng_.Skewed(sizeof(kOpcodes))]);
      for (size_t i = 1; i < n; ++i) {
        token.push_back(rng_.Below(3) == 0 ? 0 : static_cast<uint8_t>(rng_.Next()));
      }
    }
  }

  // Sections of an executable: code, compressed resources, strings, tables, padding.
  void Executable(std::vector<uint8_t>& out, uint64_t size) {
    out.clear();
    while (out.size() < size) {
      // A section takes 4,096 to 266,239 bytes, cut to what is still missing. A file of up to 4 kB
      // is therefore a single section of one kind.
      uint64_t n = std::min<uint64_t>(size - out.size(), 4096 + rng_.Below(256 * 1024));
      uint64_t kind = rng_.Below(100);
      // The limits are cumulative percentages of sections, not of bytes: 45 code, 30 noise, 15
      // text (half of it UTF-16), 5 tables and 5 padding. A kind of 80, for example, passes 45 and
      // 75 and becomes text.
      if (kind < 45)
        Code(out, n);
      else if (kind < 75)
        Noise(out, n);
      else if (kind < 90)
        Text(out, n, rng_.Below(2) == 0);
      else if (kind < 95)
        Table(out, n);
      else
        out.insert(out.end(), n, rng_.Below(2) ? 0x00 : 0xCC);
    }
    // Code, Text and Table finish their last item even when it passes the end, so the surplus is
    // cut here. A token of 7 bytes plus a 4-byte target can overshoot by 10.
    out.resize(size);
  }
  void TextFile(std::vector<uint8_t>& out, uint64_t size) {
    out.clear();
    Text(out, size, false);
    out.resize(size);
  }
  void NoiseFile(std::vector<uint8_t>& out, uint64_t size) {
    out.clear();
    Noise(out, size);
    out.resize(size);
  }
  // Callers draw folders, sizes and kinds from the same sequence as the contents, so the order of
  // their draws also decides the bytes.
  Random& rng() { return rng_; }

 private:
  void Code(std::vector<uint8_t>& out, uint64_t n) {
    for (uint64_t end = out.size() + n; out.size() < end;) {
      const auto& t = tokens_[rng_.Skewed(tokens_.size())];
      out.insert(out.end(), t.begin(), t.end());
      if (rng_.Below(5) == 0) {  // a call or jump target
        uint64_t r = rng_.Next();
        out.insert(out.end(), reinterpret_cast<uint8_t*>(&r), reinterpret_cast<uint8_t*>(&r) + 4);
      }
    }
  }
  void Noise(std::vector<uint8_t>& out, uint64_t n) {
    size_t at = out.size();
    // The loop stores 8 bytes at a time, so the last store may pass at + n; the 8 spare bytes take
    // it and the final resize drops them. For n = 10, two stores write 16 bytes of the 18
    // available.
    out.resize(at + n + 8);
    for (size_t i = at; i < at + n; i += 8) {
      uint64_t r = rng_.Next();
      std::copy(reinterpret_cast<uint8_t*>(&r), reinterpret_cast<uint8_t*>(&r) + 8, &out[i]);
    }
    out.resize(at + n);
  }
  void Text(std::vector<uint8_t>& out, uint64_t n, bool utf16) {
    // Stops at the first whole word and separator that reach the end, so the result may be longer
    // than n. The words are ASCII, which lets a zero byte after each character make it UTF-16
    // little-endian.
    for (uint64_t end = out.size() + n; out.size() < end;) {
      const char* w = kWords[rng_.Skewed(kWordCount)];
      for (const char* p = w; *p; ++p) {
        out.push_back(static_cast<uint8_t>(*p));
        if (utf16) out.push_back(0);
      }
      uint64_t r = rng_.Below(12);
      // Of twelve draws, one each gives a line end, an equals sign and a zero, as a string's
      // terminator; the other nine give a space.
      out.push_back(r == 0 ? '\n' : r == 1 ? '=' : r == 2 ? 0 : ' ');
      if (utf16) out.push_back(0);
    }
  }
  void Table(std::vector<uint8_t>& out, uint64_t n) {
    uint32_t v = static_cast<uint32_t>(rng_.Next());
    for (uint64_t end = out.size() + n; out.size() < end;) {
      // Values rise by 1 to 64, as offsets in a sorted table do: the high bytes mostly repeat
      // while the low ones vary. Passing 2^32 wraps round.
      v += 1 + static_cast<uint32_t>(rng_.Below(64));
      out.insert(out.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4);
    }
  }

  // Declared before tokens_ and seeded first; the constructor's body then draws the 2048 tokens
  // from it.
  Random rng_;
  std::vector<std::vector<uint8_t>> tokens_ = std::vector<std::vector<uint8_t>>(2048);
};

void WriteFile(const fs::path& path, const std::vector<uint8_t>& data) {
  fs::create_directories(path.parent_path());
  FILE* f = std::fopen(path.c_str(), "wb");
  // The tests run left to right: a failed open skips the write, and the close is checked too
  // because buffered data may only fail to reach the disk then. Any failure ends the program, so
  // no incomplete corpus passes for a finished one.
  if (!f || std::fwrite(data.data(), 1, data.size(), f) != data.size() || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

uint64_t Scaled(double value, double scale) {
  // At least 1, so a small scale still makes something: 3000 files at 0.0001 round to 0 and become
  // 1.
  return std::max<uint64_t>(1, static_cast<uint64_t>(std::llround(value * scale)));
}

// Each level is a random name with a digit from 0 to 7, such as "lib3/data0". Files may draw the
// same folder, so callers put the file's index in its name to keep paths distinct.
std::string Folder(Random& rng, const char* const* names, size_t count, int depth) {
  std::string path;
  for (int i = 0; i < depth; ++i) {
    if (!path.empty()) path += '/';
    path += names[rng.Below(count)];
    path += std::to_string(rng.Below(8));
  }
  return path;
}

void MakeApp(const fs::path& root, double scale) {
  Generator gen(1);
  std::vector<uint8_t> data;
  gen.Executable(data, Scaled(150e6, scale));
  WriteFile(root / "Sistema.exe", data);
  static const char* const kFolders[] = {"bin",  "lib",  "plugins", "data",      "res",
                                         "lang", "help", "reports", "templates", "images"};
  uint64_t files = Scaled(3000, scale);
  for (uint64_t i = 0; i < files; ++i) {
    Random& rng = gen.rng();
    std::string dir = Folder(rng, kFolders, 10, 1 + static_cast<int>(rng.Below(3)));
    // Log-uniform sizes make small files common and large ones rare: half are below about 4.5 kB
    // although the limit is 200 kB.
    uint64_t size = rng.LogUniform(100, 200e3);
    uint64_t kind = rng.Below(10);
    std::string name = "f" + std::to_string(i);
    // Four in ten are executable-like, four are text and two are noise, which hardly compresses.
    if (kind < 4)
      gen.Executable(data, size), name += ".dll";
    else if (kind < 8)
      gen.TextFile(data, size), name += ".xml";
    else
      gen.NoiseFile(data, size), name += ".png";
    WriteFile(root / dir / name, data);
  }
}

// `count` small files of the given sizes (log-uniform), a quarter of them binary, named
// PREFIX<i>.txt in the folder that folderOf(rng, i) gives (drawn before the file's size).
template <typename FolderOf>
void MakeSmallFiles(const fs::path& root, uint64_t seed, uint64_t count, double smallest,
                    double largest, const char* prefix, FolderOf folderOf) {
  Generator gen(seed);
  std::vector<uint8_t> data;
  for (uint64_t i = 0; i < count; ++i) {
    Random& rng = gen.rng();
    std::string dir = folderOf(rng, i);
    uint64_t size = rng.LogUniform(smallest, largest);
    if (rng.Below(4) == 0)
      gen.Executable(data, size);
    else
      gen.TextFile(data, size);
    WriteFile(root / dir / (prefix + std::to_string(i) + ".txt"), data);
  }
}

void MakeTiny(const fs::path& root, double scale) {
  static const char* const kFolders[] = {"conf", "scripts", "lang", "forms", "sql", "icons"};
  // The depth is 2 or 3, with 48 possible names at each level. It is drawn before the names, and
  // both before the file's size.
  MakeSmallFiles(root, 2, Scaled(30000, scale), 20, 2000, "t", [](Random& rng, uint64_t) {
    return Folder(rng, kFolders, 6, 2 + static_cast<int>(rng.Below(2)));
  });
}

// The shape of a large application's data: 20 modules of 14 folders each (300 folders, so 300
// folder entries in a zip -r archive besides the files), 100 files to a folder.
void MakeMany(const fs::path& root, double scale) {
  static const char* const kModules[] = {"cadastro", "financeiro", "estoque", "fiscal", "vendas"};
  static const char* const kFolders[] = {"forms",   "reports", "sql", "lang",
                                         "scripts", "icons",   "help"};
  MakeSmallFiles(root, 4, Scaled(30000, scale), 60, 5000, "m", [](Random&, uint64_t i) {
    // The folder follows from the index alone, with no draw. For i = 300, folder is 20: 20 / 14 =
    // 1 picks "financeiro", 20 / 70 = 0 its number, 20 % 7 = 6 picks "help" and 20 / 7 % 2 = 0 its
    // number, giving "financeiro0/help0".
    const uint64_t folder = i % 280;  // 280 folders of files below 20 module folders
    return std::string(kModules[folder / 14 % 5]) + std::to_string(folder / 70) + "/" +
           kFolders[folder % 7] + std::to_string(folder / 7 % 2);
  });
}

void MakeHuge(const fs::path& root, double scale) {
  Generator gen(3);
  std::vector<uint8_t> chunk;
  fs::create_directories(root);
  fs::path path = root / "dados.bin";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::perror(path.c_str()), std::exit(1);
  // Made and written in pieces of 16 MiB so that the whole file is never in memory. At scale 1
  // that is 68 full pieces and one of 12 MiB. Sections end where a piece ends, so another piece
  // size gives other bytes.
  for (uint64_t left = Scaled(1100.0 * 1024 * 1024, scale); left > 0;) {
    uint64_t n = std::min<uint64_t>(left, 16 << 20);
    gen.Executable(chunk, n);
    if (std::fwrite(chunk.data(), 1, n, f) != n) std::perror(path.c_str()), std::exit(1);
    left -= n;
  }
  if (std::fclose(f) != 0) std::perror(path.c_str()), std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_corpus OUTDIR SCALE [app|tiny|many|huge...]\n");
    return 2;
  }
  fs::path out = argv[1];
  double scale = std::atof(argv[2]);
  // Each maker seeds its own Generator, so a corpus has the same bytes whether it is made alone or
  // with the others. They run in this table's order, whatever the order of the arguments.
  const struct {
    const char* name;
    void (*make)(const fs::path&, double);
  } kCorpora[] = {{"app", MakeApp}, {"tiny", MakeTiny}, {"many", MakeMany}, {"huge", MakeHuge}};
  for (const auto& corpus : kCorpora) {
    bool wanted = argc == 3;
    for (int i = 3; i < argc; ++i) wanted = wanted || std::string(argv[i]) == corpus.name;
    if (wanted) corpus.make(out / corpus.name, scale);
  }
  return 0;
}
