/*
 * Builds one JSON object in a single string: the constructor opens it with the event name, each
 * Add appends a comma, a key and a value, and Text closes a copy. Keys and event names are not
 * escaped, so they must need no escaping.
 */
#include "json_line.hpp"

#include <cstdio>

namespace e2e {

std::string JsonString(std::wstring_view s) {
  std::string out = "\"";
  for (wchar_t c : s) {
    if (c == L'"') {
      out += "\\\"";
    } else if (c == L'\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c) & 0xffff);
      out += buf;
    }
  }
  return out + "\"";
}

JsonLine::JsonLine(std::string_view event) : text_("{\"ev\":\"") {
  text_ += event;
  text_ += "\"";
}

void JsonLine::Key(std::string_view key) {
  text_ += ",\"";
  text_ += key;
  text_ += "\":";
}

JsonLine& JsonLine::Add(std::string_view key, std::wstring_view value) {
  Key(key);
  text_ += JsonString(value);
  return *this;
}

JsonLine& JsonLine::Add(std::string_view key, std::int64_t value) {
  Key(key);
  text_ += std::to_string(value);
  return *this;
}

JsonLine& JsonLine::Add(std::string_view key, double value) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.6f", value);
  Key(key);
  text_ += buf;
  return *this;
}

JsonLine& JsonLine::Add(std::string_view key, bool value) {
  Key(key);
  text_ += value ? "true" : "false";
  return *this;
}

JsonLine& JsonLine::Add(std::string_view key, const std::vector<std::wstring>& values) {
  Key(key);
  text_ += "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) text_ += ",";
    text_ += JsonString(values[i]);
  }
  text_ += "]";
  return *this;
}

JsonLine& JsonLine::AddRaw(std::string_view key, std::string_view json) {
  Key(key);
  // Goes in unchecked, so malformed text here spoils the whole line.
  text_ += json;
  return *this;
}

}  // namespace e2e
