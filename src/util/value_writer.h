// Writes doubles as "%.6lf" followed by a tab, the value format of every
// vector and matrix file, through a fixed buffer flushed in large blocks.
#pragma once

#include <cstdio>

#include "util/fixed6.h"

class ValueWriter {
 public:
  explicit ValueWriter(FILE* out) : out_(out) {}
  ~ValueWriter() { flush(); }
  ValueWriter(const ValueWriter&) = delete;
  ValueWriter& operator=(const ValueWriter&) = delete;

  void value(double x) {
    if (kSize - used_ < kLongest) flush();
    char* end = format_fixed6(buffer_ + used_, x);
    *end++ = '\t';
    used_ = static_cast<std::size_t>(end - buffer_);
  }
  void newline() {
    if (used_ == kSize) flush();
    buffer_[used_++] = '\n';
  }
  // Hands the buffered bytes to the stream; errors show in ferror(out).
  void flush() {
    if (used_ > 0) std::fwrite(buffer_, 1, used_, out_);
    used_ = 0;
  }

 private:
  // The longest value: sign, 309 integer digits, point, 6 decimals, tab.
  static constexpr std::size_t kLongest = 320;
  static constexpr std::size_t kSize = 1 << 16;
  FILE* out_;
  char buffer_[kSize];
  std::size_t used_ = 0;
};
