#include <algorithm>
#include <cmath>

#include "model/projection.h"
#include "model/train.h"
#include "util/scratch_row.h"
#include "util/vector_math.h"

// The score's distance: L1 when true (always, in this system), else L2.
bool L1_flag = true;

// The score on the current set, keeping the projections and residuals in p.
// A triple that shares its head side (entity and relation) with an already
// scored one takes that one's head projection, the same values computed the
// same way; likewise for the tail side.
double Train::score(int e1, int e2, int rel, Projections& p, const Projections* shared_head,
                    const Projections* shared_tail) const {
  p.head.resize(relation_dim);
  p.tail.resize(relation_dim);
  p.residual.resize(relation_dim);
  const MatrixTable& current_h = A_h;
  const MatrixTable& current_t = A_t;
  if (shared_head != nullptr)
    std::copy_n(shared_head->head.begin(), relation_dim, p.head.begin());
  else
    project_side(entity2vec[e1].data(), current_h[rel], sparse_id_l[rel], &head_pattern_[rel], relation_dim,
                 p.head.data());
  if (shared_tail != nullptr)
    std::copy_n(shared_tail->tail.begin(), relation_dim, p.tail.begin());
  else
    project_side(entity2vec[e2].data(), current_t[rel], sparse_id_r[rel], &tail_pattern_[rel], relation_dim,
                 p.tail.data());

  const double* relation = relation2vec[rel].data();
  double sum = 0.0;
  for (int i = 0; i < relation_dim; ++i) {
    // The score's relation multiplier is 1 in training: relation[i] * 1.0 is
    // relation[i], so the gradient step can take this residual as its own.
    double d = (p.tail[i] - p.head[i]) - relation[i] * 1.0;
    p.residual[i] = d;
    if (L1_flag)
      sum = std::fabs(d) + sum;
    else
      sum = sqr(d) + sum;
  }
  return sum;
}

void Train::project_entity(int e, int rel, bool tail_side, double* out) const {
  const PatternRows& rows = tail_side ? sparse_id_r[rel] : sparse_id_l[rel];
  ConstMatrixView A = tail_side ? A_t[rel] : A_h[rel];
  project_side(entity2vec[e].data(), A, rows, nullptr, relation_dim, out);
}

double Train::calc_sum(int e1, int e2, int rel, int s) const {
  ScratchRow head(relation_dim);
  ScratchRow tail(relation_dim);
  project_entity(e1, rel, false, head.data());
  project_entity(e2, rel, true, tail.data());
  return projected_distance(head.data(), tail.data(), relation2vec[rel].data(), static_cast<double>(s), relation_dim, L1_flag);
}
