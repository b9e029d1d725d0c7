// A model as the tools hold it, apart from the trainer's record and its
// globals: the parameter tables, the sparse patterns of its matrices and
// its score, computed as the trainer computes it (the same projection, every
// sum in the same order, so the same bits). A value: a copy is a model of
// its own (the patterns, never changed once loaded, are shared between
// copies), and models of other patterns stand side by side in one process.
#pragma once

#include <memory>
#include <vector>

#include "model/pattern_views.h"
#include "model/tables.h"

namespace kgsparse {

// Per relation, the rows of its head-side and its tail-side matrix: row i
// lists the entity components that projection component i sums.
struct SparsePatterns {
  std::vector<PatternRows> head;
  std::vector<PatternRows> tail;
};

class Model {
 public:
  // The score's distance is L1, as in training.
  static constexpr bool kL1 = true;

  int size = 0;  // of the entity and the relation vectors alike
  VectorTable relation2vec;
  VectorTable entity2vec;
  MatrixTable A_h;  // per relation size x size, entry [k][i] of entity component k and projection component i
  MatrixTable A_t;
  std::shared_ptr<const SparsePatterns> patterns;

  int entities() const { return entity2vec.size(); }
  int relations() const { return relation2vec.size(); }

  // Zero vectors and identity matrices for the counts and size, with the
  // given patterns.
  void assign(int entities, int relations, int size, std::shared_ptr<const SparsePatterns> patterns);

  // Entity e's projection through relation rel's head (or tail) matrix:
  // size components into out.
  void project(int e, int rel, bool tail_side, double* out) const;

  // The L1 distance of the projected tail minus the projected head from the
  // relation vector: the triple's score, low for a true triple.
  double distance(int head, int relation, int tail) const;
};

}  // namespace kgsparse
