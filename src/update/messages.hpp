// The texts the staged update raises itself, exactly as the user sees them, each with the kind
// of its failure. The file system's own failures come from the platform's table.
#pragma once
#include "rtl/exception.hpp"

namespace update::messages {

inline rtl::Exception NameIsTheUpdatersOwn(const rtl::String& fullPath) {
  return rtl::Exception(u"Cannot create file \"" + fullPath + u"\". The name is the updater's own",
                        rtl::ErrorKind::CannotCreate);
}

inline rtl::Exception FolderInTheWay(const rtl::String& fullPath) {
  return rtl::Exception(
      u"Cannot create file \"" + fullPath + u"\". A folder that is not empty is in its place",
      rtl::ErrorKind::CannotCreate);
}

inline rtl::Exception CannotRestore(const rtl::String& fullPath) {
  return rtl::Exception(u"Cannot restore \"" + fullPath + u"\"", rtl::ErrorKind::CannotRestore);
}

// The package did not hold the application that is to be started again.
inline rtl::Exception ApplicationMissing(const rtl::String& fullPath) {
  return rtl::Exception(u"Cannot find file \"" + fullPath + u"\" after unpacking",
                        rtl::ErrorKind::BadData);
}

}  // namespace update::messages
