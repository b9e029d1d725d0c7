#include "model/known_triple_set.h"

void KnownTripleSet::build(const std::map<std::pair<int, int>, std::map<int, int>>& known) {
  std::size_t count = 0;
  for (const auto& entry : known) count += entry.second.size();
  std::size_t capacity = 16;
  while (capacity < 2 * count) capacity *= 2;  // at most half full
  slots_.assign(capacity, Slot{});
  mask_ = capacity - 1;
  for (const auto& [pair, tails] : known)
    for (const auto& tail : tails) {
      std::size_t s = hash(pair.first, pair.second, tail.first) & mask_;
      while (slots_[s].head != kEmpty) s = (s + 1) & mask_;
      slots_[s] = Slot{pair.first, pair.second, tail.first};
    }
}
