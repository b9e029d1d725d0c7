/*
 * Brings a vector's projection through A down to squared length 1 or less, by repeated gradient
 * passes that change both the vector and the entries of A listed in P.
 */
#include "model/projection.h"
#include "model/train.h"
#include "util/scratch_row.h"
#include "util/vector_math.h"

namespace kgsparse {

void Train::norm(std::span<double> vector, MatrixView A, const PatternRows& P) { norm(vector, A, P, nullptr); }

bool Train::norm(std::span<double> vector, MatrixView A, const PatternRows& P, const SidePattern* views) {
  ScratchRow row(relation_dim);
  project_side(vector.data(), A, P, views, relation_dim, row.data());
  return norm_from(squared_length(row.data()), vector, A, P, views);
}

// Takes the squared length already computed; true means passes ran, so projections made earlier
// with this vector or A are stale.
bool Train::norm_from(double length, std::span<double> vector, MatrixView A, const PatternRows& P,
                      const SidePattern* views) {
  // Negated so that a NaN length also returns here.
  if (!(length > 1.0)) return false;
  double* e = vector.data();
  const std::size_t stride = A.stride();
  ScratchRow row(relation_dim);
  for (;;) {
    for (int i = 0; i < relation_dim; ++i) {
      // Each component sees the updates of the components before it.
      double q = project(e, A.column(i), stride, P[i]);
      double s = rate * (q + q);
      double* column = A.column(i);
      for (int k : P[i]) {
        double& a = column[k * stride];
        // With e[k] 2, a 1 and s 0.4, a becomes 0.2, then e[k] 1.92.
        a = a - e[k] * s;
        e[k] = e[k] - a * s;  // uses the entry just written
      }
    }
    project_side(e, A, P, views, relation_dim, row.data());
    if (!(squared_length(row.data()) > 1.0)) return true;
  }
}

}  // namespace kgsparse
