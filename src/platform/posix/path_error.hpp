// The failure texts of the POSIX file system, shared by its files: what was being done, the
// full path in double quotes, ". " and strerror (or one of our own reasons).
#pragma once
#include <cstring>
#include <string>

#include "platform/messages.hpp"
#include "platform/posix/native_path.hpp"
#include "rtl/exception.hpp"

namespace posix {

inline rtl::Exception PathError(const platform::messages::Failure& what, const rtl::String& path,
                                int error) {
  return platform::messages::PathFailure(what, FullPath(path),
                                         rtl::Utf8ToString(std::strerror(error)));
}

inline rtl::Exception NotRegularError(const platform::messages::Failure& what,
                                      const rtl::String& path) {
  return platform::messages::PathFailure(what, FullPath(path), platform::messages::kNotRegular);
}

}  // namespace posix
