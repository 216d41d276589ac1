// Running kelbrin-unzip (the native tree's) from a test through the shell, bounded in time:
// its exit code and the last line of its stderr.
#pragma once
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace ziptest {

inline std::string Quote(const std::string& s) {
  std::string quoted = "'";
  for (char c : s) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct CommandResult {
  int exitCode;  // -1: it did not exit
  std::string lastLine;
};

// Runs `prefix kelbrin-unzip arguments` in `folder`, stderr through `errors` (a file name).
inline CommandResult RunUnzip(const std::string& folder, const std::string& prefix,
                              const std::string& arguments, const std::string& errors) {
  const std::string command = "cd " + Quote(folder) + " && timeout 300 " + prefix + " " +
                              Quote(KELBRIN_UNZIP) + " " + arguments + " 2>" + Quote(errors) +
                              " >/dev/null";
  const int status = std::system(command.c_str());
  std::ifstream in(errors);
  std::stringstream lines(std::string(std::istreambuf_iterator<char>(in), {}));
  std::string line, last;
  while (std::getline(lines, line)) last = line;
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, last};
}

}  // namespace ziptest
