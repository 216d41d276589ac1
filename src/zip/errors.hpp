// The engine's failures: each its exact text (messages.hpp) beside its kind, so that the code
// which decides on a failure asks the kind and the layer that shows it shows the text.
#pragma once
#include <utility>

#include "rtl/exception.hpp"

namespace zip {

inline rtl::Exception DamagedData(rtl::String text) {
  return rtl::Exception(std::move(text), rtl::ErrorKind::BadData);
}
inline rtl::Exception RefusedPath(rtl::String text) {
  return rtl::Exception(std::move(text), rtl::ErrorKind::PathRefused);
}
inline rtl::Exception RefusedLink(rtl::String text) {
  return rtl::Exception(std::move(text), rtl::ErrorKind::LinkRefused);
}
inline rtl::Exception UnreadableMethod(rtl::String text) {
  return rtl::Exception(std::move(text), rtl::ErrorKind::UnsupportedMethod);
}
inline rtl::Exception WrongPassword(rtl::String text) {
  return rtl::Exception(std::move(text), rtl::ErrorKind::WrongPassword);
}

}  // namespace zip
