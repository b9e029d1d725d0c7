// Per-relation statistics of training triples: counts of distinct heads,
// tails and pairs, the means of tails per head and heads per tail, and the
// usual category by the 1.5 threshold.
#pragma once

#include <string>
#include <vector>

#include "common/triple_files.h"

namespace kgsparse {

struct RelationStats {
  long triples = 0;  // repeats counted
  long heads = 0;    // distinct
  long tails = 0;
  long pairs = 0;  // distinct (head, tail) pairs
  double tails_per_head() const { return heads ? static_cast<double>(triples) / heads : 0.0; }
  double heads_per_tail() const { return tails ? static_cast<double>(triples) / tails : 0.0; }
  // "1-1", "1-N", "N-1" or "N-N": N on a side whose mean is at least 1.5;
  // "none" for a relation without training triples.
  std::string category() const;
};

std::vector<RelationStats> relation_stats(const std::vector<IdTriple>& triples, int relations);

}  // namespace kgsparse
