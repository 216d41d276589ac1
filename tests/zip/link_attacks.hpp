// Test support: archives that try to reach outside the target directory through links, or to
// write through a link, each with the outcome it must have whatever the order of its entries.
// The same table runs on the in-memory file system and on a real disk.
#pragma once
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/entries.hpp"

namespace ziptest::attacks {

using test_support::File;
using test_support::Link;
using test_support::TestEntry;

// What a path below the target holds afterwards: "file:<content>", "link:<target with '/'>"
// or "dir".
using Expected = std::vector<std::pair<std::string, std::string>>;

struct LinkAttack {
  const char* name;
  std::vector<TestEntry> (*entries)();
  const char* message;  // the text it fails with (its start when `prefix`), or null for success
  bool prefix;
  Expected (*expected)();
};

inline void PrintTo(const LinkAttack& c, std::ostream* os) { *os << c.name; }

inline std::string Deep(int levels) {
  std::string path;
  for (int i = 1; i <= levels; ++i) path += "d" + std::to_string(i) + "/";
  return path;
}
inline std::string Ups(int levels) {
  std::string path;
  for (int i = 0; i < levels; ++i) path += i ? "/.." : "..";
  return path;
}

constexpr char kLeaves[] = "Entry path leaves the target directory: ";
constexpr char kLinkLeaves[] = "Link target leaves the target directory: ";

inline const LinkAttack kLinkAttacks[] = {
    // Z leads through M, which is not a link yet when Z comes; M then leads to the target
    // itself, so that on POSIX "M/.." is the target's parent; then a file Z.
    {"LinkThroughALaterLink",
     [] {
       return std::vector<TestEntry>{Link("Z", Deep(12) + "M/../outside/x"),
                                     Link(Deep(12) + "M", Ups(12)), File("Z", "payload")};
     },
     kLinkLeaves, true, nullptr},
    // The later file replaces the link; the file the link led to stays as it was.
    {"FileAtTheLinksPath",
     [] {
       return std::vector<TestEntry>{File("sub/victim.txt", "victim"), Link("L", "sub/victim.txt"),
                                     File("L", "new")};
     },
     nullptr, false,
     [] {
       return Expected{{"L", "file:new"}, {"sub/victim.txt", "file:victim"}};
     }},
    // A file below a link that the archive makes only later.
    {"FileBelowALaterLink",
     [] {
       return std::vector<TestEntry>{File("sub/f", "f"), File("l/x", "payload"), Link("l", "sub")};
     },
     "Entry path leaves the target directory: l\\x", false, nullptr},
    // l is harmless while m is no link; m then turns "m/.." into the target's parent.
    {"LinkChainMadeHarmlessFirst",
     [] {
       return std::vector<TestEntry>{Link("l", "m/.."), Link("m", "."), File("l/f", "x")};
     },
     kLinkLeaves, true, nullptr},
    {"FileBelowALinkToTheTarget",
     [] {
       return std::vector<TestEntry>{Link("up", "."), File("up/x", "x")};
     },
     kLeaves, true, nullptr},
    {"UpThroughALaterLink",
     [] {
       return std::vector<TestEntry>{File("sub/f", "f"), File("l/../../outside/x", "x"),
                                     Link("l", "sub")};
     },
     kLeaves, true, nullptr},
    // Sound archives: links come last, the later entry of a name wins.
    {"LaterLinkReplacesAFile",
     [] {
       return std::vector<TestEntry>{File("sub/f", "f"), File("a", "text"), Link("a", "sub")};
     },
     nullptr, false,
     [] {
       return Expected{{"a", "link:sub"}, {"sub/f", "file:f"}};
     }},
    {"LaterDirectoryReplacesALink",
     [] {
       return std::vector<TestEntry>{File("sub/f", "f"), Link("d", "sub"), File("d/", "")};
     },
     nullptr, false,
     [] {
       return Expected{{"d", "dir"}, {"sub/f", "file:f"}};
     }},
    {"LinkBeforeWhatItNames",
     [] {
       return std::vector<TestEntry>{Link("l", "d"), File("d/f", "x")};
     },
     nullptr, false,
     [] {
       return Expected{{"l", "link:d"}, {"d/f", "file:x"}};
     }},
    {"SecondLinkOfTheSameName",
     [] {
       return std::vector<TestEntry>{File("a/f", "1"), File("b/f", "2"), Link("l", "a"),
                                     Link("l", "b")};
     },
     nullptr, false,
     [] {
       return Expected{{"l", "link:b"}, {"a/f", "file:1"}, {"b/f", "file:2"}};
     }},
};

}  // namespace ziptest::attacks
