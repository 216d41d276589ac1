// The error that the run-time library, the ZIP engine and the file systems raise: a message
// text in UTF-16, shown by whichever layer catches it, and the kind of failure, for the code
// that decides what to do about it. No decision reads the text.
#pragma once
#include <exception>

#include "rtl/text.hpp"

namespace rtl {

enum class ErrorKind {
  Other,              // nothing decides on it
  BadData,            // the archive's records or an entry's content are damaged or cut short
  PathRefused,        // an entry path leaves the target directory or holds invalid characters
  LinkRefused,        // a link target leaves the target directory
  UnsupportedMethod,  // a compression method that cannot be read
  WrongPassword,      // an encrypted entry
  CannotOpen,         // the archive cannot be opened
  CannotRead,         // reading the archive or a directory failed
  CannotCreate,       // a file, directory or link cannot be made or moved into place
  CannotWrite,        // an entry's content cannot be written
  CannotDelete,       // a file or directory cannot be removed
  CannotRestore,      // an update cannot be undone
};

class Exception : public std::exception {
 public:
  explicit Exception(String message, ErrorKind kind = ErrorKind::Other)
      : message_(std::move(message)), utf8_(StringToUtf8(message_)), kind_(kind) {}
  const String& Message() const noexcept { return message_; }
  ErrorKind Kind() const noexcept { return kind_; }
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  String message_;
  std::string utf8_;
  ErrorKind kind_;
};

}  // namespace rtl
