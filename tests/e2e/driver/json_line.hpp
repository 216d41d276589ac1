// One event of the driver's log as a line of JSON. Everything outside printable ASCII is
// written as \uXXXX, so the log reads the same whatever the console's code page.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

// The JSON text of a UTF-16 string, quotes included.
std::string JsonString(std::wstring_view s);

class JsonLine {
 public:
  explicit JsonLine(std::string_view event);
  JsonLine& Add(std::string_view key, std::wstring_view value);
  JsonLine& Add(std::string_view key, const wchar_t* value) {
    return Add(key, std::wstring_view(value));
  }
  JsonLine& Add(std::string_view key, std::int64_t value);
  JsonLine& Add(std::string_view key, double value);
  JsonLine& Add(std::string_view key, bool value);
  JsonLine& Add(std::string_view key, const std::vector<std::wstring>& values);
  // A value that is already JSON text (an object or an array built by the caller).
  JsonLine& AddRaw(std::string_view key, std::string_view json);
  std::string Text() const { return text_ + "}"; }

 private:
  void Key(std::string_view key);
  std::string text_;
};

}  // namespace e2e
