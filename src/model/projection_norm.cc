#include "model/projection.h"
#include "model/train.h"
#include "util/vector_math.h"

void Train::norm(std::span<double> vector, MatrixView A, const PatternRows& P) {
  double* e = vector.data();
  const std::size_t stride = A.stride();
  for (;;) {
    // The squared length, its components projected two at a time.
    double length = 0.0;
    int i = 0;
    for (; i + 1 < relation_dim; i += 2) {
      double p0, p1;
      project_two(e, A.column(i), P[i], p0, e, A.column(i + 1), P[i + 1], p1, stride);
      length = sqr(p0) + length;
      length = sqr(p1) + length;
    }
    if (i < relation_dim) length = sqr(project(e, A.column(i), stride, P[i])) + length;
    if (!(length > 1.0)) return;

    for (int i = 0; i < relation_dim; ++i) {
      // Each component sees the updates of the components before it.
      double p = project(e, A.column(i), stride, P[i]);
      double s = rate * (p + p);
      double* column = A.column(i);
      for (int k : P[i]) {
        double& a = column[k * stride];
        a = a - e[k] * s;
        e[k] = e[k] - a * s;  // uses the entry just written
      }
    }
  }
}
