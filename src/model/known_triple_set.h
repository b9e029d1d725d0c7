// A hashed set of (head, relation, tail) triples for the sampler's redraw
// test: open addressing with linear probing in one flat array, no entry per
// lookup and nothing allocated after it is built.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "util/huge_page_allocator.h"

namespace kgsparse {

class KnownTripleSet {
 public:
  // Builds the set from the ordered known-triple map of the model.
  void build(const std::map<std::pair<int, int>, std::map<int, int>>& known);
  // Builds the set from (head, relation, tail) triples, which may repeat.
  void build(const std::vector<std::array<int, 3>>& triples);

  bool contains(int head, int relation, int tail) const {
    if (slots_.empty()) return false;
    for (std::size_t s = hash(head, relation, tail) & mask_;; s = (s + 1) & mask_) {
      const Slot& slot = slots_[s];
      if (slot.head == head && slot.relation == relation && slot.tail == tail) return true;
      if (slot.head == kEmpty) return false;
    }
  }

  // Asks for the memory that contains(head, relation, tail) reads first.
  // Always inlined: to the compiler a function that only prefetches has no
  // effect, and a call to it left standing would be dropped.
  [[gnu::always_inline]] void prefetch(int head, int relation, int tail) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash(head, relation, tail) & mask_]);
  }

 private:
  // Empties the set and sizes it for count triples.
  void reserve(std::size_t count);
  void insert(int head, int relation, int tail);

  static constexpr int kEmpty = -1;
  struct Slot {
    int head = kEmpty;
    int relation = 0;
    int tail = 0;
  };
  static std::size_t hash(int head, int relation, int tail) {
    std::uint64_t x = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(head)) << 32) ^
                      static_cast<std::uint32_t>(tail) ^ (static_cast<std::uint64_t>(relation) << 58);
    x ^= x >> 33;  // the finaliser of MurmurHash3
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return static_cast<std::size_t>(x);
  }
  // On huge pages: a lookup lands anywhere in the array.
  std::vector<Slot, HugePageAllocator<Slot>> slots_;
  std::size_t mask_ = 0;
};

}  // namespace kgsparse
