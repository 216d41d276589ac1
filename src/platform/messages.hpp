// The texts the file systems raise, exactly as the user sees them: "<what> \"<full path>\".
// <reason>", where the reason is the system's text for its error code or one of our own, and
// each what carries the kind of its failure.
#pragma once
#include "rtl/exception.hpp"

namespace platform::messages {

struct Failure {
  const char16_t* text;
  rtl::ErrorKind kind;
};

inline constexpr Failure kCannotOpenFile{u"Cannot open file", rtl::ErrorKind::CannotOpen};
inline constexpr Failure kCannotReadFile{u"Cannot read file", rtl::ErrorKind::CannotRead};
inline constexpr Failure kCannotWriteFile{u"Cannot write file", rtl::ErrorKind::CannotWrite};
// Files and links alike.
inline constexpr Failure kCannotCreateFile{u"Cannot create file", rtl::ErrorKind::CannotCreate};
inline constexpr Failure kCannotCreateDirectory{u"Cannot create directory",
                                                rtl::ErrorKind::CannotCreate};
inline constexpr Failure kCannotReadDirectory{u"Cannot read directory", rtl::ErrorKind::CannotRead};
inline constexpr Failure kCannotDeleteFile{u"Cannot delete file", rtl::ErrorKind::CannotDelete};
inline constexpr Failure kCannotRemoveDirectory{u"Cannot remove directory",
                                                rtl::ErrorKind::CannotDelete};

// Our own reasons, where the system has no error code that says it.
inline constexpr char16_t kNotRegular[] = u"Not a regular file";
inline constexpr char16_t kIsTheArchive[] = u"It is the archive being extracted";
// A directory listed on POSIX holds a name that a path of ours cannot carry unchanged.
inline constexpr char16_t kNameNotAPath[] = u"It holds a name with \"\\\" or one that is not UTF-8";
// Followed by the code in eight hexadecimal digits, for a code the system has no text for.
inline constexpr char16_t kSystemErrorCode[] = u"System error 0x";

inline rtl::Exception PathFailure(const Failure& what, const rtl::String& fullPath,
                                  const rtl::String& reason) {
  return rtl::Exception(rtl::String(what.text) + u" \"" + fullPath + u"\". " + reason, what.kind);
}

}  // namespace platform::messages
