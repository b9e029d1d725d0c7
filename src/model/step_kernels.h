// The kernels of the fused gradient steps: the increments of one side of a
// step over a relation's pattern, for one triple or for both triples of a
// sample at once. They take plain rows and matrix views and keep every
// entry's increments in the order of the step as the model defines it.
#pragma once

#include <vector>

#include "model/pattern_mask.h"
#include "model/tables.h"

namespace kgsparse {

// One side of one triple's step: for every listing of entity component k in
// pattern row i (the column lists start, rows), e[k] * g[i] to matrix entry
// [k][i] of A_work and A[k][i] * g[i] to entity entry k of e_work, each entry
// taking its increments in increasing i. With entity false only the matrix
// entries change.
void add_side(const double* e, double* e_work, ConstMatrixView A, MatrixView A_work, const std::vector<int>& start,
              const std::vector<int>& rows, const double* g, int entity_dim, bool entity);

// The matrix entries of both steps of a sample on one side of the shared
// relation: each entry [k][i] of A_work takes a's increment e_a[k] * g_a[i]
// and then b's, as the two steps one after the other would give it.
void step_matrix_entries(const double* e_a, const double* e_b, MatrixView A_work, const std::vector<int>& start,
                         const std::vector<int>& rows, const PatternMask& mask, const double* g_a, const double* g_b,
                         int entity_dim);
// The entity entries of both steps: entity entry k of a takes all of a's
// increments A[k][i] * g_a[i] in increasing i, then entity b all of b's; one
// entity on both triples' side takes a's, then b's. columns is the current
// matrix A turned over.
void step_entity_entries(double* e_a_work, double* e_b_work, ConstMatrixView A, ConstMatrixView columns,
                         const std::vector<int>& start, const std::vector<int>& rows, const PatternMask& mask,
                         const double* g_a, const double* g_b, int entity_dim);

// Both steps of a sample on one side of the shared relation: entity a (of
// the training triple, factors g_a) and entity b (of the corrupted triple,
// g_b), which may be the same entity; mask is the side's. Matrix entries and
// entity entries draw on the current set only, so they are stepped one
// after the other.
inline void add_side_pair(const double* e_a, double* e_a_work, const double* e_b, double* e_b_work, ConstMatrixView A,
                          ConstMatrixView columns, MatrixView A_work, const std::vector<int>& start,
                          const std::vector<int>& rows, const PatternMask& mask, const double* g_a, const double* g_b,
                          int entity_dim) {
  step_matrix_entries(e_a, e_b, A_work, start, rows, mask, g_a, g_b, entity_dim);
  step_entity_entries(e_a_work, e_b_work, A, columns, start, rows, mask, g_a, g_b, entity_dim);
}

// The factors of both steps of a sample from the residuals, and their
// negations; unless relation_work is null, the relation vector's steps too.
void pair_factors(const double* residual_a, const double* residual_b, double rate, bool l1, int dim, double* f_a,
                  double* f_b, double* minus_f_a, double* minus_f_b, double* relation_work);

}  // namespace kgsparse
