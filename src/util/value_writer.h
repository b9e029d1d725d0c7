// Writes doubles as "%.6lf" followed by a tab, the value format of every
// vector and matrix file, through a fixed buffer flushed in large blocks.
#pragma once

#include <algorithm>
#include <cstdio>
#include <vector>

#include "util/fixed6.h"

namespace kgsparse {

// The longest value: sign, 309 integer digits, point, 6 decimals, tab.
inline constexpr std::size_t kLongestValue = 320;

class ValueWriter {
 public:
  explicit ValueWriter(FILE* out) : out_(out) {}
  ~ValueWriter() { flush(); }
  ValueWriter(const ValueWriter&) = delete;
  ValueWriter& operator=(const ValueWriter&) = delete;

  void value(double x) {
    if (kSize - used_ < kLongestValue) flush();
    char* end = format_fixed6(buffer_ + used_, x);
    *end++ = '\t';
    used_ = static_cast<std::size_t>(end - buffer_);
  }
  void newline() {
    if (used_ == kSize) flush();
    buffer_[used_++] = '\n';
  }
  // Bytes formatted elsewhere, after those buffered.
  void text(const char* bytes, std::size_t size) {
    if (size == 0) return;  // an empty block may have no storage at all
    flush();
    std::fwrite(bytes, 1, size, out_);
  }
  // Hands the buffered bytes to the stream; errors show in ferror(out).
  void flush() {
    if (used_ > 0) std::fwrite(buffer_, 1, used_, out_);
    used_ = 0;
  }

 private:
  static constexpr std::size_t kSize = 1 << 16;
  FILE* out_;
  char buffer_[kSize];
  std::size_t used_ = 0;
};

// The same text into memory, for a block of lines formatted beside others
// and handed to a ValueWriter in order.
class ValueText {
 public:
  void value(double x) {
    room(kLongestValue);
    char* end = format_fixed6(bytes_.data() + used_, x);
    *end++ = '\t';
    used_ = static_cast<std::size_t>(end - bytes_.data());
  }
  void newline() {
    room(1);
    bytes_[used_++] = '\n';
  }
  void clear() { used_ = 0; }
  const char* data() const { return bytes_.data(); }
  std::size_t size() const { return used_; }

 private:
  void room(std::size_t n) {
    if (bytes_.size() - used_ < n) bytes_.resize(std::max(2 * bytes_.size(), used_ + n));
  }
  std::vector<char> bytes_;
  std::size_t used_ = 0;
};

}  // namespace kgsparse
