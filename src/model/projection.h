// The sparse projection of an entity vector: component i is the sum over
// pattern row i, in the row's order, of e[k] * A[k][i], from 0.0. The matrix
// entries of column i are column[k * stride].
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace kgsparse {

inline double project(const double* e, const double* column, std::size_t stride, const std::vector<int>& row) {
  double p = 0.0;
  for (int k : row) p = e[k] * column[k * stride] + p;
  return p;
}

// The score of a triple from its projections: over the components in
// increasing order, |(tail[i] - head[i]) - relation[i] * s| added to the sum
// (L1), or its square. One implementation for the trainer and the tools.
inline double projected_distance(const double* head, const double* tail, const double* relation, double s, int dim,
                                 bool l1) {
  double sum = 0.0;
  for (int i = 0; i < dim; ++i) {
    double d = (tail[i] - head[i]) - relation[i] * s;
    sum = l1 ? std::fabs(d) + sum : d * d + sum;
  }
  return sum;
}

// Components first to first + W - 1 of one entity's projection at once:
// W sums, each in its own row's order from 0.0, only interleaved, so that
// the additions of one overlap those of the others instead of waiting for
// the previous addition of the same sum. Any row order, repeats included.
template <int W>
inline void project_interleaved(const double* e, const double* column, std::size_t stride, const std::vector<int>* rows,
                                double* out) {
  const int* k[W];
  std::size_t n[W];
  std::size_t all = rows[0].size();
  for (int l = 0; l < W; ++l) {
    k[l] = rows[l].data();
    n[l] = rows[l].size();
    all = std::min(all, n[l]);
  }
  double sum[W];
  for (int l = 0; l < W; ++l) sum[l] = 0.0;
  for (std::size_t m = 0; m < all; ++m)
    for (int l = 0; l < W; ++l) sum[l] = e[k[l][m]] * column[k[l][m] * stride + l] + sum[l];
  for (int l = 0; l < W; ++l)
    for (std::size_t q = all; q < n[l]; ++q) sum[l] = e[k[l][q]] * column[k[l][q] * stride + l] + sum[l];
  for (int l = 0; l < W; ++l) out[l] = sum[l];
}

// All dim components of one entity's projection, row by row in the rows'
// order: eight components at a time, then four, then one.
inline void project_rows(const double* e, const double* column0, std::size_t stride,
                         const std::vector<std::vector<int>>& rows, int dim, double* out) {
  int i = 0;
  for (; i + 8 <= dim; i += 8) project_interleaved<8>(e, column0 + i, stride, &rows[i], out + i);
  for (; i + 4 <= dim; i += 4) project_interleaved<4>(e, column0 + i, stride, &rows[i], out + i);
  for (; i < dim; ++i) out[i] = project(e, column0 + i, stride, rows[i]);
}

}  // namespace kgsparse
