/*
 * Builds the flat probing table in two steps: reserve empties it and sizes it from a count, then
 * insert places the triples one by one, so a second build replaces the first.
 */
#include "model/known_triple_set.h"

namespace kgsparse {

void KnownTripleSet::reserve(std::size_t count) {
  // A power of two, so that masking can stand for the modulo: 9 triples ask for 18 slots and get
  // 32. The slots left empty are what ends a probe.
  std::size_t capacity = 16;
  while (capacity < 2 * count) capacity *= 2;  // at most half full
  slots_.assign(capacity, Slot{});
  mask_ = capacity - 1;
}

void KnownTripleSet::insert(int head, int relation, int tail) {
  std::size_t s = hash(head, relation, tail) & mask_;
  for (; slots_[s].head != kEmpty; s = (s + 1) & mask_)
    if (slots_[s].head == head && slots_[s].relation == relation && slots_[s].tail == tail) return;
  slots_[s] = Slot{head, relation, tail};
}

void KnownTripleSet::build(const std::map<std::pair<int, int>, std::map<int, int>>& known) {
  std::size_t count = 0;
  for (const auto& entry : known) count += entry.second.size();
  reserve(count);
  for (const auto& [pair, tails] : known)
    for (const auto& tail : tails) insert(pair.first, pair.second, tail.first);
}

void KnownTripleSet::build(const std::vector<std::array<int, 3>>& triples) {
  reserve(triples.size());
  for (const auto& [head, relation, tail] : triples) insert(head, relation, tail);
}

}  // namespace kgsparse
