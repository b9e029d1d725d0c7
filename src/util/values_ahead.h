// Generator values taken ahead of their use, handed out in the generator's
// order: a reader that knows a lower bound on how many values it will need
// can look at the coming ones early (to ask for the memory they point to)
// without changing which value goes where or how many are taken.
#pragma once

#include <array>
#include <cstddef>

#include "util/random.h"

namespace kgsparse {

class ValuesAhead {
 public:
  static constexpr std::size_t kCapacity = 128;

  // Takes values from the generator until count are held (at most
  // kCapacity). The caller must need at least that many more values.
  void fill_to(std::size_t count) {
    if (count > kCapacity) count = kCapacity;
    while (size_ < count) {
      values_[(first_ + size_) % kCapacity] = next_random();
      ++size_;
    }
  }

  // The next value: the first one held, or a new one from the generator.
  int take() {
    if (size_ == 0) return next_random();
    const int value = values_[first_];
    first_ = (first_ + 1) % kCapacity;
    --size_;
    return value;
  }

  // The n-th value held (0 for the one take returns next); n < size().
  int peek(std::size_t n) const { return values_[(first_ + n) % kCapacity]; }

  std::size_t size() const { return size_; }

 private:
  std::array<int, kCapacity> values_;  // only the held ones are read
  std::size_t first_ = 0;
  std::size_t size_ = 0;
};

}  // namespace kgsparse
