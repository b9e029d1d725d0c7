#include "model/train.h"
#include "util/vector_math.h"

// Component i of e projected through A: the sum over P[i], in list order.
static double project(const Vector& e, const Matrix& A, const std::vector<int>& row, int i) {
  double p = 0.0;
  for (int k : row) p = e[k] * A[k][i] + p;
  return p;
}

void Train::norm(Vector& e, Matrix& A, const std::vector<std::vector<int>>& P) {
  for (;;) {
    double length = 0.0;
    for (int i = 0; i < relation_dim; ++i) length = sqr(project(e, A, P[i], i)) + length;
    if (!(length > 1.0)) return;

    for (int i = 0; i < relation_dim; ++i) {
      double p = project(e, A, P[i], i);
      double s = rate * (p + p);
      for (int k : P[i]) {
        A[k][i] = A[k][i] - e[k] * s;
        e[k] = e[k] - A[k][i] * s;  // uses the entry just written
      }
    }
  }
}
