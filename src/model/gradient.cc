#include "model/train.h"

void Train::train_kb(int e1_a, int e2_a, int rel_a, int e1_b, int e2_b, int rel_b) {
  double sum1 = calc_sum(e1_a, e2_a, rel_a, 1);
  double sum2 = calc_sum(e1_b, e2_b, rel_b, 1);
  if (margin + sum1 > sum2) {
    epoch_loss = ((margin + sum1) - sum2) + epoch_loss;
    gradient(e1_a, e2_a, rel_a, e1_b, e2_b, rel_b);
  }
}

void Train::gradient(int e1_a, int e2_a, int rel_a, int e1_b, int e2_b, int rel_b) {
  gradient_one(e1_a, e2_a, rel_a, -1, 1);
  gradient_one(e1_b, e2_b, rel_b, 1, 1);
}

// Every factor comes from the current set; only the working copies change, so
// no update here sees the result of another.
void Train::gradient_one(int e1, int e2, int rel, int d, int m) {
  for (int i = 0; i < relation_dim; ++i) {
    double head = 0.0;
    double tail = 0.0;
    for (int k : sparse_id_l[rel][i]) head = entity2vec[e1][k] * A_h[rel][k][i] + head;
    for (int k : sparse_id_r[rel][i]) tail = entity2vec[e2][k] * A_t[rel][k][i] + tail;

    double x = 2 * ((tail - head) - relation2vec[rel][i]);
    if (L1_flag) x = (x > 0) ? 1.0 : -1.0;
    double f = (static_cast<double>(d) * rate) * x;

    for (int k : sparse_id_l[rel][i]) {
      A_h_work[rel][k][i] = A_h_work[rel][k][i] - entity2vec[e1][k] * f;
      entity2vec_work[e1][k] = entity2vec_work[e1][k] - A_h[rel][k][i] * f;
    }
    for (int k : sparse_id_r[rel][i]) {
      A_t_work[rel][k][i] = entity2vec[e2][k] * f + A_t_work[rel][k][i];
      entity2vec_work[e2][k] = A_t[rel][k][i] * f + entity2vec_work[e2][k];
    }
    relation2vec_work[rel][i] = relation2vec_work[rel][i] - (static_cast<double>(d * m) * rate) * x;
  }
}
