// A row of doubles for the length of one projection: on the stack for the
// usual sizes, on the heap for large ones.
#pragma once

#include <cstddef>
#include <memory>

namespace kgsparse {

class ScratchRow {
 public:
  explicit ScratchRow(std::size_t n) : data_(n <= kInline ? inline_ : (heap_ = std::make_unique<double[]>(n)).get()) {}
  ScratchRow(const ScratchRow&) = delete;
  ScratchRow& operator=(const ScratchRow&) = delete;
  double* data() { return data_; }
  double& operator[](std::size_t i) { return data_[i]; }

 private:
  static constexpr std::size_t kInline = 64;
  double inline_[kInline];
  std::unique_ptr<double[]> heap_;
  double* data_;
};

}  // namespace kgsparse
