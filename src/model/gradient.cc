#include "model/train.h"

void Train::train_kb(int e1_a, int e2_a, int rel_a, int e1_b, int e2_b, int rel_b) {
  double sum1 = score(e1_a, e2_a, rel_a, positive_, nullptr, nullptr);
  // The corrupted triple keeps one side of the training triple: that side's
  // projection is taken from the positive score instead of computed again.
  bool same_head = e1_b == e1_a && rel_b == rel_a;
  bool same_tail = e2_b == e2_a && rel_b == rel_a;
  double sum2 = score(e1_b, e2_b, rel_b, negative_, same_head ? &positive_ : nullptr,
                      same_tail ? &positive_ : nullptr);
  if (margin + sum1 > sum2) {
    epoch_loss = ((margin + sum1) - sum2) + epoch_loss;
    // The same steps as gradient(), with the residuals the scores just
    // computed from the same current set.
    step(e1_a, e2_a, rel_a, -1, 1, positive_);
    step(e1_b, e2_b, rel_b, 1, 1, negative_);
  }
}

void Train::gradient(int e1_a, int e2_a, int rel_a, int e1_b, int e2_b, int rel_b) {
  gradient_one(e1_a, e2_a, rel_a, -1, 1);
  gradient_one(e1_b, e2_b, rel_b, 1, 1);
}

void Train::gradient_one(int e1, int e2, int rel, int d, int m) {
  score(e1, e2, rel, positive_, nullptr, nullptr);
  step(e1, e2, rel, d, m, positive_);
}

Train::PatternColumns Train::columns_of(const PatternRows& P, int rows, int entity_dim) {
  PatternColumns c;
  c.start.assign(entity_dim + 1, 0);
  // Rows of relations that are never trained may hold anything: such
  // indices are left out, and nothing reads these columns.
  for (int i = 0; i < rows; ++i)
    for (int k : P[i])
      if (k >= 0 && k < entity_dim) ++c.start[k + 1];
  for (int k = 0; k < entity_dim; ++k) c.start[k + 1] += c.start[k];
  c.rows.resize(c.start[entity_dim]);
  std::vector<int> next(c.start.begin(), c.start.end() - 1);
  for (int i = 0; i < rows; ++i)
    for (int k : P[i])
      if (k >= 0 && k < entity_dim) c.rows[next[k]++] = i;
  return c;
}

// Every factor comes from the current set (and the residuals computed from
// it); only the working copies change, so no update here sees the result of
// another, and each working entry only has to take its increments in order:
// within a component the head side, then the tail side, then the relation;
// components in increasing order. A matrix entry [k][i] takes one increment
// per listing of k in row i, an entity entry k one per listing of k in any
// row: both run here entity component by entity component, the entity entry
// in a register.
void Train::step(int e1, int e2, int rel, int d, int m, const Projections& p) {
  const double* head = entity2vec[e1].data();
  const double* tail = entity2vec[e2].data();
  double* head_work = entity2vec_work[e1].data();
  double* tail_work = entity2vec_work[e2].data();
  double* relation_work = relation2vec_work[rel].data();
  const MatrixTable& current_h = A_h;
  const MatrixTable& current_t = A_t;
  ConstMatrixView Ah = current_h[rel];
  ConstMatrixView At = current_t[rel];
  MatrixView Ah_work = A_h_work[rel];
  MatrixView At_work = A_t_work[rel];

  step_factor_.resize(relation_dim);
  double* f = step_factor_.data();
  const double relation_step = static_cast<double>(d * m) * rate;
  for (int i = 0; i < relation_dim; ++i) {
    double x = 2 * p.residual[i];  // 2 * ((tp - hp) - relation2vec[rel][i])
    if (L1_flag) x = (x > 0) ? 1.0 : -1.0;
    f[i] = (static_cast<double>(d) * rate) * x;
    relation_work[i] = relation_work[i] - relation_step * x;
  }

  // One entity on both sides takes its head and tail increments alternately,
  // component by component: that case is stepped row by row below.
  const bool same_entity = e1 == e2;
  const PatternColumns& head_columns = head_columns_[rel];
  for (int k = 0; k < entity_dim; ++k) {
    const double* row = Ah[k];
    double* row_work = Ah_work[k];
    const double hk = head[k];
    double v = head_work[k];
    for (int c = head_columns.start[k]; c < head_columns.start[k + 1]; ++c) {
      int i = head_columns.rows[c];
      row_work[i] = row_work[i] - hk * f[i];
      v = v - row[i] * f[i];
    }
    if (!same_entity) head_work[k] = v;
  }
  const PatternColumns& tail_columns = tail_columns_[rel];
  for (int k = 0; k < entity_dim; ++k) {
    const double* row = At[k];
    double* row_work = At_work[k];
    const double tk = tail[k];
    double v = tail_work[k];
    for (int c = tail_columns.start[k]; c < tail_columns.start[k + 1]; ++c) {
      int i = tail_columns.rows[c];
      row_work[i] = tk * f[i] + row_work[i];
      v = row[i] * f[i] + v;
    }
    if (!same_entity) tail_work[k] = v;
  }
  if (same_entity) {
    const std::vector<std::vector<int>>& head_rows = sparse_id_l[rel];
    const std::vector<std::vector<int>>& tail_rows = sparse_id_r[rel];
    for (int i = 0; i < relation_dim; ++i) {
      for (int k : head_rows[i]) head_work[k] = head_work[k] - Ah[k][i] * f[i];
      for (int k : tail_rows[i]) tail_work[k] = At[k][i] * f[i] + tail_work[k];
    }
  }
}
