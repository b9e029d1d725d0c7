#include <cmath>

#include "model/train.h"
#include "util/vector_math.h"

double Train::calc_sum(int e1, int e2, int rel, int s) {
  Vector head(relation_dim, 0.0);
  Vector tail(relation_dim, 0.0);
  for (int i = 0; i < relation_dim; ++i) {
    for (int k : sparse_id_l[rel][i]) head[i] = entity2vec[e1][k] * A_h[rel][k][i] + head[i];
    for (int k : sparse_id_r[rel][i]) tail[i] = entity2vec[e2][k] * A_t[rel][k][i] + tail[i];
  }
  double sum = 0.0;
  for (int i = 0; i < relation_dim; ++i) {
    double d = (tail[i] - head[i]) - relation2vec[rel][i] * static_cast<double>(s);
    if (L1_flag)
      sum = std::fabs(d) + sum;
    else
      sum = sqr(d) + sum;
  }
  return sum;
}
