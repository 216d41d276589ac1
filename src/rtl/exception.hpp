// The error that the run-time library and the ZIP engine raise: a message text in UTF-16,
// shown by whichever layer catches it.
#pragma once
#include <exception>

#include "rtl/text.hpp"

namespace rtl {

class Exception : public std::exception {
 public:
  explicit Exception(String message) : message_(std::move(message)), utf8_(StringToUtf8(message_)) {}
  const String& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  String message_;
  std::string utf8_;
};

}  // namespace rtl
