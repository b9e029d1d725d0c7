#include <tuple>
#include <vector>

#include "model/projection.h"
#include "model/step_kernels.h"
#include "model/train.h"

namespace kgsparse {

void Train::train_kb(int e1_a, int e2_a, int rel_a, int e1_b, int e2_b, int rel_b) {
  // The corrupted triple keeps one side of the training triple: that side is
  // projected once for both.
  double sum1;
  double sum2;
  if (rel_b == rel_a) {
    std::tie(sum1, sum2) = score_sample(e1_a, e2_a, rel_a, e1_b, e2_b, scratch_.positive, scratch_.negative);
  } else {
    sum1 = score(e1_a, e2_a, rel_a, scratch_.positive, nullptr, nullptr);
    sum2 = score(e1_b, e2_b, rel_b, scratch_.negative, nullptr, nullptr);
  }
  if (margin + sum1 > sum2) {
    epoch_loss = ((margin + sum1) - sum2) + epoch_loss;
    step_violation(e1_a, e2_a, rel_a, e1_b, e2_b, rel_b, scratch_.positive.residual.data(),
                   scratch_.negative.residual.data(), scratch_.factors);
  }
}

// The same steps as gradient(), with the residuals the scores computed from
// the same current set; in one pass over the shared relation unless an
// entity stands on the head side of one triple and the tail side of the
// other, or a pattern row lists an index twice where the side's mask does
// not serve (along the column lists its matrix entry would take the two
// steps' increments interleaved).
void Train::step_violation(int e1_a, int e2_a, int rel_a, int e1_b, int e2_b, int rel_b, const double* residual_a,
                           const double* residual_b, std::vector<double>& factors) {
  if (rel_a == rel_b && steps_by_pair(e1_a, e2_a, e1_b, e2_b, rel_a)) {
    step_pair(e1_a, e2_a, e1_b, e2_b, rel_a, residual_a, residual_b, factors);
  } else {
    step(e1_a, e2_a, rel_a, -1, 1, residual_a, factors);
    step(e1_b, e2_b, rel_b, 1, 1, residual_b, factors);
  }
}

bool Train::steps_by_pair(int e1_a, int e2_a, int e1_b, int e2_b, int rel) const {
  auto pairs = [](const SidePattern& side) { return !side.columns.repeats || side.mask.step_by_component; };
  return e1_a != e2_a && e1_a != e2_b && e1_b != e2_a && e1_b != e2_b && pairs(head_pattern_[rel]) &&
         pairs(tail_pattern_[rel]);
}

void Train::gradient(int e1_a, int e2_a, int rel_a, int e1_b, int e2_b, int rel_b) {
  gradient_one(e1_a, e2_a, rel_a, -1, 1);
  gradient_one(e1_b, e2_b, rel_b, 1, 1);
}

// One triple's step component by component, every factor from the current
// set: the projections, the sign of the residual, then the head side, the
// tail side and the relation.
void Train::gradient_one(int e1, int e2, int rel, int d, int m) {
  const double* head = entity2vec[e1].data();
  const double* tail = entity2vec[e2].data();
  const MatrixTable& current_h = A_h;
  const MatrixTable& current_t = A_t;
  ConstMatrixView Ah = current_h[rel];
  ConstMatrixView At = current_t[rel];
  MatrixView Ah_work = A_h_work[rel];
  MatrixView At_work = A_t_work[rel];
  double* head_work = entity2vec_work[e1].data();
  double* tail_work = entity2vec_work[e2].data();
  for (int i = 0; i < relation_dim; ++i) {
    const double hp = project(head, Ah.column(i), Ah.stride(), sparse_id_l[rel][i]);
    const double tp = project(tail, At.column(i), At.stride(), sparse_id_r[rel][i]);
    double x = 2 * ((tp - hp) - relation2vec[rel][i]);
    if (L1_flag) x = (x > 0) ? 1.0 : -1.0;
    const double f = (static_cast<double>(d) * rate) * x;
    for (int k : sparse_id_l[rel][i]) {
      Ah_work[k][i] = Ah_work[k][i] - head[k] * f;
      head_work[k] = head_work[k] - Ah[k][i] * f;
    }
    for (int k : sparse_id_r[rel][i]) {
      At_work[k][i] = tail[k] * f + At_work[k][i];
      tail_work[k] = At[k][i] * f + tail_work[k];
    }
    relation2vec_work[rel][i] = relation2vec_work[rel][i] - (static_cast<double>(d * m) * rate) * x;
  }
}

// With head or tail false, that side (and with tail, the relation vector)
// is left alone: a sample's two sides write different rows and matrices.
void Train::step_pair(int e1_a, int e2_a, int e1_b, int e2_b, int rel, const double* residual_a,
                      const double* residual_b, std::vector<double>& factors, bool head, bool tail) {
  factors.resize(4 * relation_dim);
  double* f_a = factors.data();
  double* f_b = f_a + relation_dim;
  double* minus_f_a = f_b + relation_dim;
  double* minus_f_b = minus_f_a + relation_dim;
  pair_factors(residual_a, residual_b, rate, L1_flag, relation_dim, f_a, f_b, minus_f_a, minus_f_b,
               tail ? relation2vec_work[rel].data() : nullptr);
  const MatrixTable& current_h = A_h;
  const MatrixTable& current_t = A_t;
  if (head)
    add_side_pair(entity2vec[e1_a].data(), entity2vec_work[e1_a].data(), entity2vec[e1_b].data(),
                  entity2vec_work[e1_b].data(), current_h[rel], A_h_columns_[rel], A_h_work[rel],
                  head_pattern_[rel].columns.start, head_pattern_[rel].columns.rows, head_pattern_[rel].mask, minus_f_a,
                  minus_f_b, entity_dim);
  if (tail)
    add_side_pair(entity2vec[e2_a].data(), entity2vec_work[e2_a].data(), entity2vec[e2_b].data(),
                  entity2vec_work[e2_b].data(), current_t[rel], A_t_columns_[rel], A_t_work[rel],
                  tail_pattern_[rel].columns.start, tail_pattern_[rel].columns.rows, tail_pattern_[rel].mask, f_a, f_b,
                  entity_dim);
}

// Every factor comes from the current set (and the residuals computed from
// it); only the working copies change, so no update here sees the result of
// another, and each working entry only has to take its increments in order:
// within a component the head side, then the tail side, then the relation;
// components in increasing order. A matrix entry [k][i] takes one increment
// per listing of k in row i, an entity entry k one per listing of k in any
// row: both run here entity component by entity component. The head side
// subtracts its increments; it adds them negated, which is the same in
// floating point (a - b * f == a + b * -f).
void Train::step(int e1, int e2, int rel, int d, int m, const double* residual, std::vector<double>& factors) {
  double* head_work = entity2vec_work[e1].data();
  double* tail_work = entity2vec_work[e2].data();
  double* relation_work = relation2vec_work[rel].data();
  const MatrixTable& current_h = A_h;
  const MatrixTable& current_t = A_t;
  ConstMatrixView Ah = current_h[rel];
  ConstMatrixView At = current_t[rel];

  factors.resize(2 * relation_dim);
  double* f = factors.data();
  double* minus_f = f + relation_dim;
  const double relation_step = static_cast<double>(d * m) * rate;
  for (int i = 0; i < relation_dim; ++i) {
    double x = 2 * residual[i];  // 2 * ((tp - hp) - relation2vec[rel][i])
    if (L1_flag) x = (x > 0) ? 1.0 : -1.0;
    f[i] = (static_cast<double>(d) * rate) * x;
    minus_f[i] = -f[i];
    relation_work[i] = relation_work[i] - relation_step * x;
  }

  // One entity on both sides takes its head and tail increments alternately,
  // component by component: that case is stepped row by row below.
  const bool same_entity = e1 == e2;
  const PatternColumns& head_columns = head_pattern_[rel].columns;
  const PatternColumns& tail_columns = tail_pattern_[rel].columns;
  add_side(entity2vec[e1].data(), head_work, Ah, A_h_work[rel], head_columns.start, head_columns.rows, minus_f,
           entity_dim, !same_entity);
  add_side(entity2vec[e2].data(), tail_work, At, A_t_work[rel], tail_columns.start, tail_columns.rows, f, entity_dim,
           !same_entity);
  if (same_entity) {
    const std::vector<std::vector<int>>& head_rows = sparse_id_l[rel];
    const std::vector<std::vector<int>>& tail_rows = sparse_id_r[rel];
    for (int i = 0; i < relation_dim; ++i) {
      for (int k : head_rows[i]) head_work[k] = head_work[k] - Ah[k][i] * f[i];
      for (int k : tail_rows[i]) tail_work[k] = At[k][i] * f[i] + tail_work[k];
    }
  }
}

}  // namespace kgsparse
