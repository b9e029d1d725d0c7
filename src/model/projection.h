// The sparse projection of an entity vector: component i is the sum over
// pattern row i, in the row's order, of e[k] * A[k][i], from 0.0. The matrix
// entries of column i are column[k * stride].
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

inline double project(const double* e, const double* column, std::size_t stride, const std::vector<int>& row) {
  double p = 0.0;
  for (int k : row) p = e[k] * column[k * stride] + p;
  return p;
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
