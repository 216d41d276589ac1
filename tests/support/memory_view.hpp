// A mapped view of bytes the test already holds in memory, for the test archives and files that
// stand in for mappings of real ones.
#pragma once
#include <cstdint>

#include "zip/file_system.hpp"

namespace test_support {

class MemoryView : public zip::IMappedView {
 public:
  explicit MemoryView(uint8_t* data) : data_(data) {}
  uint8_t* Data() override { return data_; }

 private:
  uint8_t* data_;
};

}  // namespace test_support
