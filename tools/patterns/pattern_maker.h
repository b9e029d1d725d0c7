// kgsparse-patterns: sparse patterns whose degree follows how many entities
// a relation links. For relation r and side s, theta = 1 - (1 - theta_min) *
// N(r, s) / N*, with N(r, s) the distinct entities on that side in training
// and N* the largest such count; a matrix of size n keeps about (1 - theta)
// n^2 entries, at least its diagonal.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "common/triple_files.h"
#include "loading/globals.h"
#include "util/atomic_file.h"
#include "util/shape_limits.h"

namespace kgsparse {

struct PatternOptions {
  int size = kDefaultSize;
  double theta_min = 0.3;
  std::string kind = "structured";  // or "unstructured"
  bool shared = false;              // one pattern per relation from distinct (head, tail) pairs
  unsigned seed = 1;
};

struct SideDegree {
  long linked = 0;     // N(r, s): distinct entities, or pairs when shared
  double theta = 1.0;  // the sparse degree
  std::vector<int> row_sizes;
};

// The degree of each relation's head side ([r][0]) and tail side ([r][1]),
// for every relation the pattern files hold (at least 11); relations without
// triples keep their diagonal only.
std::vector<std::vector<SideDegree>> pattern_degrees(const std::vector<IdTriple>& train, int relations,
                                                     const PatternOptions& options);

// The rows of one matrix: row i lists row_sizes[i] components including i;
// structured rows are a band around i shifted inward at the edges,
// unstructured rows draw their other components at random (C library
// generator, seeded once by the caller), sorted. Rows at or above the size
// are empty.
std::vector<std::vector<int>> pattern_rows(const SideDegree& degree, const PatternOptions& options);

// Writes a pattern file: one record "count k k ..." per row of every
// relation, relation by relation, and closes out (the caller commits it).
void write_pattern_file(AtomicFile& out, const PatternTable& table);

// The head and tail patterns of every relation the pattern files hold, from
// the data's training triples (the generator seeded with options.seed), and
// on table a line per relation and side: entities linked, theta, entries,
// entries per row.
void make_patterns(const TrainingData& data, const PatternOptions& options, PatternTable& heads, PatternTable& tails,
                   std::FILE* table);

}  // namespace kgsparse
