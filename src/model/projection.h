// The sparse projection of an entity vector: component i is the sum over
// pattern row i, in the row's order, of e[k] * A[k][i], from 0.0. The matrix
// entries of column i are column[k * stride].
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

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

// Two independent projections at once. Each sum keeps its own order; they
// are only interleaved, so that the additions of one overlap those of the
// other instead of waiting for the previous addition of the same sum.
inline void project_two(const double* e1, const double* column1, const std::vector<int>& row1, double& p1,
                        const double* e2, const double* column2, const std::vector<int>& row2, double& p2,
                        std::size_t stride) {
  const int* k1 = row1.data();
  const int* k2 = row2.data();
  const std::size_t n1 = row1.size();
  const std::size_t n2 = row2.size();
  const std::size_t both = std::min(n1, n2);
  double a = 0.0;
  double b = 0.0;
  std::size_t m = 0;
  for (; m < both; ++m) {
    a = e1[k1[m]] * column1[k1[m] * stride] + a;
    b = e2[k2[m]] * column2[k2[m] * stride] + b;
  }
  for (std::size_t q = m; q < n1; ++q) a = e1[k1[q]] * column1[k1[q] * stride] + a;
  for (std::size_t q = m; q < n2; ++q) b = e2[k2[q]] * column2[k2[q] * stride] + b;
  p1 = a;
  p2 = b;
}

// Four components of one entity's projection at once, the same way.
inline void project_four(const double* e, const double* column, std::size_t stride, const std::vector<int>* rows,
                         double* out) {
  const std::size_t n0 = rows[0].size(), n1 = rows[1].size(), n2 = rows[2].size(), n3 = rows[3].size();
  const std::size_t all = std::min(std::min(n0, n1), std::min(n2, n3));
  const int* k0 = rows[0].data();
  const int* k1 = rows[1].data();
  const int* k2 = rows[2].data();
  const int* k3 = rows[3].data();
  const double* c0 = column;
  const double* c1 = column + 1;
  const double* c2 = column + 2;
  const double* c3 = column + 3;
  double a = 0.0, b = 0.0, c = 0.0, d = 0.0;
  std::size_t m = 0;
  for (; m < all; ++m) {
    a = e[k0[m]] * c0[k0[m] * stride] + a;
    b = e[k1[m]] * c1[k1[m] * stride] + b;
    c = e[k2[m]] * c2[k2[m] * stride] + c;
    d = e[k3[m]] * c3[k3[m] * stride] + d;
  }
  for (std::size_t q = m; q < n0; ++q) a = e[k0[q]] * c0[k0[q] * stride] + a;
  for (std::size_t q = m; q < n1; ++q) b = e[k1[q]] * c1[k1[q] * stride] + b;
  for (std::size_t q = m; q < n2; ++q) c = e[k2[q]] * c2[k2[q] * stride] + c;
  for (std::size_t q = m; q < n3; ++q) d = e[k3[q]] * c3[k3[q] * stride] + d;
  out[0] = a;
  out[1] = b;
  out[2] = c;
  out[3] = d;
}
