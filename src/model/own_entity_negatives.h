// Negatives that are the query's own entity: with a share given, a sample
// whose corrupted tail (head) is replaced by the triple's own head (tail),
// so that the model learns to keep (h, r, h) and (t, r, t) apart from the
// truth. Drawn uniformly, the own entity is the corruption once in every
// entity-count draws, and nothing keeps a head and its tails from meeting.
//
// Which samples turn is a hash of the values the sample drew, taking
// nothing from the generator: the draw order and count stay those of the
// plain sampler, and any thread count picks the same samples. A share of 0
// (the default) leaves every sample as drawn.
#pragma once

#include <cstdint>

namespace kgsparse {

// Whether the sample that drew triple i, entity j and side value u (the
// first draws, before any redraw) takes the own entity, for a share in
// [0, 1].
inline bool takes_own_entity(double share, int i, int j, int u) {
  if (!(share > 0)) return false;
  // splitmix64's finaliser over the three values.
  std::uint64_t x = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(i)) << 32) ^
                    static_cast<std::uint32_t>(j) ^ (static_cast<std::uint64_t>(u) << 20);
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return static_cast<double>(x >> 11) * 0x1.0p-53 < share;
}

}  // namespace kgsparse
