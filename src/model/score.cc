#include <algorithm>
#include <cmath>
#include <utility>

#include "model/projection.h"
#include "model/train.h"
#include "util/scratch_row.h"
#include "util/vector_math.h"

namespace kgsparse {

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
  return residual_sum(rel, p);
}

// The scores of a training triple and its corrupted triple, which keeps one
// of its sides: that side is projected once, as score() would take it over,
// and the other side's two vectors through their matrix together.
std::pair<double, double> Train::score_sample(int h, int t, int rel, int h_b, int t_b, Projections& a,
                                              Projections& b) const {
  const bool kept_head = h_b == h;
  if (kept_head == (t_b == t))
    return {score(h, t, rel, a, nullptr, nullptr), score(h_b, t_b, rel, b, nullptr, nullptr)};
  for (Projections* p : {&a, &b}) {
    p->head.resize(relation_dim);
    p->tail.resize(relation_dim);
  }
  const MatrixTable& current_h = A_h;
  const MatrixTable& current_t = A_t;
  const SidePattern* kept_views = kept_head ? &head_pattern_[rel] : &tail_pattern_[rel];
  const SidePattern* other_views = kept_head ? &tail_pattern_[rel] : &head_pattern_[rel];
  std::vector<double>& kept_a = kept_head ? a.head : a.tail;
  std::vector<double>& kept_b = kept_head ? b.head : b.tail;
  project_side(entity2vec[kept_head ? h : t].data(), kept_head ? current_h[rel] : current_t[rel],
               kept_head ? sparse_id_l[rel] : sparse_id_r[rel], kept_views, relation_dim, kept_a.data());
  std::copy_n(kept_a.begin(), relation_dim, kept_b.begin());
  const double* vectors[2] = {entity2vec[kept_head ? t : h].data(), entity2vec[kept_head ? t_b : h_b].data()};
  double* out[2] = {kept_head ? a.tail.data() : a.head.data(), kept_head ? b.tail.data() : b.head.data()};
  project_side(vectors, 2, kept_head ? current_t[rel] : current_h[rel], kept_head ? sparse_id_r[rel] : sparse_id_l[rel],
               other_views, relation_dim, out);
  return {residual_sum(rel, a), residual_sum(rel, b)};
}

// The score from p's projections, keeping the residuals in p.
double Train::residual_sum(int rel, Projections& p) const {
  p.residual.resize(relation_dim);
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
  return projected_distance(head.data(), tail.data(), relation2vec[rel].data(), static_cast<double>(s), relation_dim,
                            L1_flag);
}

}  // namespace kgsparse
