// Harder corrupted triples for the pre-training: a sample's replacing entity
// is the nearest of several candidates, the one that puts the corrupted
// triple closest to holding, as the vectors stand when the sample trains.
// Drawn uniformly, most corrupted triples of a large graph lie beyond the
// margin already and teach nothing; the nearest of a few still do.
//
// The first candidate is the entity the sampler drew; the others come from
// a hash of the sample's draws and the candidate's number, taking nothing
// from the generator, so the draw order and count stay those of the plain
// sampler. One candidate (the default) leaves every sample as drawn.
#pragma once

#include <cstdint>

namespace kgsparse {

// Candidate k (from 1) of the sample that drew triple i and entity j, an
// entity of 0 .. entities - 1.
inline int hard_candidate(int i, int j, int k, int entities) {
  // splitmix64's finaliser over the three values.
  std::uint64_t x = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(i)) << 32) ^
                    static_cast<std::uint32_t>(j) ^ (static_cast<std::uint64_t>(static_cast<std::uint32_t>(k)) << 48);
  x += 0x9e3779b97f4a7c15ULL * static_cast<std::uint64_t>(k + 1);
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return static_cast<int>((x >> 11) % static_cast<std::uint64_t>(entities));
}

}  // namespace kgsparse
