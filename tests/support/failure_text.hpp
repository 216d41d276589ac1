// Test support: the text a call fails with, for tables that compare failures exactly.
#pragma once
#include <functional>
#include <string>

#include "rtl/exception.hpp"

namespace test_support {

// The message of the rtl::Exception that `call` throws, or "ok" when it throws none.
inline std::string Failure(const std::function<void()>& call) {
  try {
    call();
  } catch (const rtl::Exception& e) {
    return rtl::StringToUtf8(e.Message());
  }
  return "ok";
}

}  // namespace test_support
