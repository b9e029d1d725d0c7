#include "model/projection.h"
#include "model/train.h"
#include "util/vector_math.h"

void Train::norm(std::span<double> vector, MatrixView A, const PatternRows& P) {
  double* e = vector.data();
  const std::size_t stride = A.stride();
  for (;;) {
    // The squared length, its components projected four at a time.
    double length = 0.0;
    int i = 0;
    for (; i + 3 < relation_dim; i += 4) {
      double p[4];
      project_four(e, A.column(i), stride, &P[i], p);
      for (double component : p) length = sqr(component) + length;
    }
    for (; i < relation_dim; ++i) length = sqr(project(e, A.column(i), stride, P[i])) + length;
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
