// A block of candidates for link prediction: the projections of up to
// kBlock consecutive entities through one side's matrix, made in the core's
// cache and scored there against the queries of the relation, so that no
// projection of every entity is ever stored. Every value has the bits of
// Model::project and every distance those of projected_distance.
#pragma once

#include <vector>

#include "model/pattern_views.h"
#include "model/tables.h"

namespace kgsparse {

class Model;

// The entity vectors component by component: component i of entity e at
// [i * stride + e].
struct ComponentMajor {
  std::vector<double> values;
  long stride = 0;
};

// The vectors of entities 0 .. entities - 1 component-major, once for every relation.
ComponentMajor transpose_entities(const Model& model, long entities, int threads);

// Counts of candidates scoring below and equal to a query's truth.
struct Counts {
  long lower = 0, equal = 0;
  void add(double s, double truth, long times) {
    lower += times * (s < truth);
    equal += times * (s == truth);
  }
};

// The projections of a block in groups of eight candidates: component i of
// candidate c at [(c / 8) * dim * 8 + i * 8 + c % 8], so that one group's
// components follow each other in memory.
struct CandidateBlock {
  static constexpr long kBlock = 256;
  static constexpr int kGroup = 8;
  explicit CandidateBlock(int dim) : dim(dim), values(static_cast<std::size_t>(dim) * kBlock) {}
  double at(long c, int i) const { return values[(c / kGroup) * dim * kGroup + i * kGroup + c % kGroup]; }
  int dim;
  long first = 0, count = 0;  // the entities first .. first + count - 1
  std::vector<double> values;
};

// The vectors of the count entities listed at entities component-major
// into out (stride CandidateBlock::kBlock, count at most that), for a
// block of candidates that are not consecutive.
void gather_entities(const Model& model, const int* entities, long count, ComponentMajor& out);

// Projects the count entities from first on through matrix over rows into block.
void project_block(const ComponentMajor& vectors, long first, long count, ConstMatrixView matrix,
                   const PatternRows& rows, CandidateBlock& block);

// One side of a relation's queries against a block: the fixed projections
// of the other side, the relation vector, and whether the block's
// candidates stand for tails (else for heads).
struct QuerySide {
  const double* relation;
  bool candidates_are_tails;
  bool l1;
};

// Adds to counts[q], for each of the queries with the fixed projection
// fixed[q] and the score truth[q], the block's candidates that score below
// and equal to it, and to other_counts[q] those below and equal to the
// score other[q]; four queries share each pass over the block.
void count_block(const CandidateBlock& block, const QuerySide& side, const double* const* fixed, const double* truth,
                 int queries, Counts* counts, const double* other, Counts* other_counts);

// Candidate c's distance against a fixed projection, as count_block takes it.
double block_distance(const CandidateBlock& block, long c, const QuerySide& side, const double* fixed);

}  // namespace kgsparse
