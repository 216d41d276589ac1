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

// A link or junction stands where the package has a folder: its entries are never written
// through it, wherever it leads.
inline rtl::Exception LinkInTheWay(const rtl::String& fullPath) {
  return rtl::Exception(u"Cannot create directory \"" + fullPath + u"\". A link is in its place",
                        rtl::ErrorKind::CannotCreate);
}

// What stands at a path is no longer what the update moved there, or moved away from there:
// an undo never moves it.
inline rtl::Exception ChangedSinceMoved(const rtl::String& fullPath) {
  return rtl::Exception(
      u"Cannot restore \"" + fullPath + u"\". It has changed since the update moved it",
      rtl::ErrorKind::CannotRestore);
}

// An earlier update in the folder could be neither finished nor undone: no update runs over it.
inline rtl::Exception EarlierUpdateUnfinished(const rtl::String& fullPath) {
  return rtl::Exception(u"Cannot restore \"" + fullPath +
                            u"\". An earlier update there could not be finished or undone",
                        rtl::ErrorKind::CannotRestore);
}

// The swap failed and its undo could not finish: the folder is mixed until the next run.
inline rtl::Exception NotRestored(const rtl::String& failure, const rtl::String& undoFailure) {
  const auto stop = [](const rtl::String& text) {
    return !text.empty() && text.back() == u'.' ? text.substr(0, text.size() - 1) : text;
  };
  return rtl::Exception(stop(failure) + u". The previous version could not be restored: " +
                            stop(undoFailure) + u"; the next update will finish restoring it",
                        rtl::ErrorKind::CannotRestore);
}

// The package did not hold the application that is to be started again.
inline rtl::Exception ApplicationMissing(const rtl::String& fullPath) {
  return rtl::Exception(u"Cannot find file \"" + fullPath + u"\" after unpacking",
                        rtl::ErrorKind::BadData);
}

}  // namespace update::messages
