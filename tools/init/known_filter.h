// A filter in front of the redraw test: one bit per hash of a (head,
// relation, tail) triple, set for every training triple. A clear bit says
// that a triple is not a training triple; a set bit sends the test on to
// the hashed set. The bits take two bytes per triple or so, and stay in a
// core's cache where the set's slots do not, so the drawer mostly answers
// the test from there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kgsparse {

class KnownFilter {
 public:
  // Sized for count triples: about 32 bits each, a power of two.
  void reserve(std::size_t count) {
    std::size_t bits = 512;
    while (bits < 32 * count) bits *= 2;
    words_.assign(bits / 64, 0);
    mask_ = bits - 1;
  }
  void insert(int head, int relation, int tail) {
    const std::size_t bit = hash(head, relation, tail) & mask_;
    words_[bit / 64] |= std::uint64_t{1} << (bit % 64);
  }
  // False: not inserted; true: perhaps.
  bool may_contain(int head, int relation, int tail) const {
    const std::size_t bit = hash(head, relation, tail) & mask_;
    return (words_[bit / 64] >> (bit % 64)) & 1;
  }
  // Asks for the word that may_contain(head, relation, tail) reads.
  [[gnu::always_inline]] void prefetch(int head, int relation, int tail) const {
    __builtin_prefetch(&words_[(hash(head, relation, tail) & mask_) / 64]);
  }

 private:
  // A multiply and a shift: the top bits of the product mix every input bit.
  static std::size_t hash(int head, int relation, int tail) {
    const std::uint64_t x = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(head)) << 32 |
                             static_cast<std::uint32_t>(tail)) *
                                0x9e3779b97f4a7c15ULL +
                            static_cast<std::uint64_t>(static_cast<std::uint32_t>(relation)) * 0xc2b2ae3d27d4eb4fULL;
    return static_cast<std::size_t>((x ^ (x >> 29)) * 0xbf58476d1ce4e5b9ULL >> 20);
  }

  std::vector<std::uint64_t> words_;
  std::size_t mask_ = 0;
};

}  // namespace kgsparse
